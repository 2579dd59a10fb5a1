/*
 * Builds the optional notices for an instance page, each a Note of symbol name, tone and text,
 * plus the browse-only box and the earliest time another backup may start. All six functions are
 * called as statics with everything they need passed in: backups, policy flags and the clock. An
 * empty optional or an empty vector means there is nothing to show. Times are formatted with
 * orlim::formatDate in the caller's locale and time zone.
 */
#include "veltomodel/instance_page_notes.hpp"

#include <algorithm>

#include <orlim/date_formatting.hpp>
#include <veltocore/instances/backup_interval.hpp>

namespace velto {

using Tone = SectionLine::Tone;

// The start time is formatted with the date part omitted and the short time style, so the note
// gives only the clock time the other owner's backup began.
InstancePageNotes::Note InstancePageNotes::lockNote(const BackupLock& lock, std::string_view locale,
                                                    std::string_view timeZone) {
    const std::string time =
        orlim::formatDate(lock.startedAt, orlim::DateStyle::Omitted, orlim::TimeStyle::Shortened, locale, timeZone);
    return {"lock.rotation", Tone::orange,
            lock.ownerDescription() + " is backing up this instance into the same folder (since " + time + ")."};
}

std::vector<InstancePageNotes::Note> InstancePageNotes::encryptionNotes(const std::vector<BackupManifest>& backups,
                                                                        bool encryptBackups, bool locked) {
    std::vector<Note> notes;
    // Counts manifests whose encryption field is unset or false. A list where every backup is
    // encrypted yields 0, and so no orange note.
    const auto plain = std::count_if(backups.begin(), backups.end(),
                                     [](const BackupManifest& backup) { return !backup.encryption; });
    // Converted to the signed type that count_if returns, so the equality test below compares like
    // types.
    const auto total = static_cast<std::ptrdiff_t>(backups.size());
    // Plain backups are not mentioned while encryption is off. Example: 3 backups, 2 of them
    // plain, with encryptBackups true. Here plain is 2 and total is 3, so the plural "older
    // backups" text is chosen.
    if (encryptBackups && plain > 0) {
        const std::string n = std::to_string(plain);
        std::string text;
        // Every backup being plain means none was made with encryption on. The singular and plural
        // texts differ only in wording.
        if (plain == total) {
            text = plain == 1 ? std::string("Backups are to be encrypted, but the existing backup is not.")
                              : "Backups are to be encrypted, but the existing " + n + " backups are not.";
            text += " The next backup will be encrypted; the older ones stay readable without the key until "
                    "retention removes them.";
        } else if (plain == 1) {
            text = n + " older backup was made before encryption was switched on and is not encrypted. It stays "
                       "readable without the key until retention removes it.";
        } else {
            text = n + " older backups were made before encryption was switched on and are not encrypted. They "
                       "stay readable without the key until retention removes them.";
        }
        notes.push_back({"lock.open.trianglebadge.exclamationmark", Tone::orange, std::move(text)});
    }
    // This note does not depend on the plain-backup note, so both can appear, with the orange one
    // first.
    if (locked) {
        notes.push_back({"lock.fill", Tone::secondary,
                         "These backups are encrypted and the organisation key is not installed on this Mac: you "
                         "can see the list, but not explore them or open their reports."});
    }
    return notes;
}

std::optional<InstancePageNotes::Note> InstancePageNotes::interruptedNote(const std::optional<std::string>& continued,
                                                                         bool runActive) {
    // No note when there is nothing to continue, and none while a run is active.
    if (!continued || runActive) {
        return std::nullopt;
    }
    return Note{"arrow.clockwise.circle", Tone::orange,
                "An interrupted backup (" + *continued + ") will be continued by the next backup."};
}

std::optional<InstancePageNotes::Note> InstancePageNotes::viewOnlyNote(bool allowBackups) {
    // A device allowed to make backups gets no view-only note.
    if (allowBackups) {
        return std::nullopt;
    }
    return Note{"eye", Tone::secondary,
                "View only: your organisation lets this Mac explore backups and open their reports, but not make, "
                "schedule or delete them."};
}

std::optional<InstancePageNotes::BrowseOnlyBox> InstancePageNotes::browseOnlyBox(bool allowBackups, bool browseOnly,
                                                                                 bool hasSetUp,
                                                                                 bool allowUserInstances) {
    // The box shows only when backups are allowed and the page is browse-only. Its flag is true
    // only when set-up is offered and user instances are allowed.
    if (!allowBackups || !browseOnly) {
        return std::nullopt;
    }
    return BrowseOnlyBox{hasSetUp && allowUserInstances};
}

std::optional<orlim::SysTime> InstancePageNotes::nextAllowed(const std::vector<BackupManifest>& backups,
                                                             const std::vector<std::string>& interrupted,
                                                             std::int64_t minimumHours, orlim::SysTime now) {
    // There is no earliest time before the first backup exists, or while an interrupted backup is
    // pending.
    if (backups.empty() || !interrupted.empty()) {
        return std::nullopt;
    }
    // The front manifest is treated as the newest, as newestTarget also does. A negative minimum
    // is clamped to 0 hours.
    const BackupInterval::Decision decision =
        BackupInterval::check(backups.front().finishedAt, std::max<std::int64_t>(0, minimumHours), false, now);
    // An allowed decision gives an empty result, so a value means a backup now would be too soon;
    // the value is when it becomes allowed.
    if (decision.isAllowed()) {
        return std::nullopt;
    }
    return decision.next();
}

}  // namespace velto
