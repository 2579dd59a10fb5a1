// The notes an instance page shows above its backups, and the earliest time
// of its next backup: plain functions of the page's state and the settings,
// worked out again each time the page is drawn. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>
#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/archive/backup_manifest.hpp>

#include "veltomodel/section_line.hpp"

namespace velto {

class InstancePageNotes final {
public:
    InstancePageNotes() = delete;

    struct Note {
        std::string symbol;
        SectionLine::Tone tone = SectionLine::Tone::orange;
        std::string text;
        friend bool operator==(const Note&, const Note&) = default;
    };

    // The box of a page whose instance was only found in the backup folder.
    struct BrowseOnlyBox {
        bool offersSetUp = false;  // "Set Up Backups…"
        static constexpr const char* kSymbol = "folder.badge.person.crop";
        static constexpr const char* kHeadline = "Backups found in the backup folder";
        static constexpr const char* kText =
            "Someone else backs this instance up into the same folder. You can explore the backups and open their "
            "reports. To make the next backup from this Mac, set the instance up with an API client secret.";
        static constexpr const char* kSetUp = "Set Up Backups…";
        friend bool operator==(const BrowseOnlyBox&, const BrowseOnlyBox&) = default;
    };

    // "<user> on <host> is backing up this instance into the same folder (since <time>)."
    static Note lockNote(const BackupLock& lock, std::string_view locale = {}, std::string_view timeZone = {});
    // None, the warning on unencrypted backups, the note on a folder no key opens, or both.
    static std::vector<Note> encryptionNotes(const std::vector<BackupManifest>& backups, bool encryptBackups,
                                             bool locked);
    // Names the interrupted backup the next run continues; none without one
    // or while a run is active.
    static std::optional<Note> interruptedNote(const std::optional<std::string>& continued, bool runActive);
    // Only on a Mac where backups are not allowed.
    static std::optional<Note> viewOnlyNote(bool allowBackups);
    static std::optional<BrowseOnlyBox> browseOnlyBox(bool allowBackups, bool browseOnly, bool hasSetUp,
                                                      bool allowUserInstances);

    // When the next backup is allowed, or none when it is now: never with no
    // complete backup or with an interrupted one; `minimumHours` below 0
    // counts as 0.
    static std::optional<orlim::SysTime> nextAllowed(const std::vector<BackupManifest>& backups,
                                                     const std::vector<std::string>& interrupted,
                                                     std::int64_t minimumHours, orlim::SysTime now);
};

}  // namespace velto
