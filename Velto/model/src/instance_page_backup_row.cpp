/*
 * Turns one backup manifest into a row for the instance page list. The row holds a status symbol
 * and tone, the finish date, an encryption mark, lines for version and duration, totals and files,
 * and one section line per section that is not disabled.
 */
#include "veltomodel/instance_page_backup_row.hpp"

#include <chrono>

#include <orlim/byte_count.hpp>
#include <orlim/date_formatting.hpp>

namespace velto {

InstancePageBackupRow InstancePageBackupRow::make(const BackupManifest& manifest, bool encryptionRequired,
                                                  bool offersDelete, std::string_view locale,
                                                  std::string_view timeZone) {
    InstancePageBackupRow row;
    row.backupID = manifest.backupID;
    const bool complete = manifest.status == BackupManifest::Status::complete;
    // Every status other than complete gets the warning symbol and orange tone.
    row.statusSymbol = complete ? "checkmark.seal.fill" : "exclamationmark.triangle.fill";
    row.statusTone = complete ? SectionLine::Tone::green : SectionLine::Tone::orange;
    row.finished = orlim::formatDate(manifest.finishedAt, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened,
                                     locale, timeZone);
    // Encrypted backups are marked encrypted; unencrypted ones are flagged only when encryption is
    // required, and otherwise the mark keeps its default.
    if (manifest.encryption) {
        row.encryption = EncryptionMark::encrypted;
    } else if (encryptionRequired) {
        row.encryption = EncryptionMark::notEncrypted;
    }
    const auto duration = manifest.duration();
    // A missing Jamf Pro version shows as "?".
    row.versionLine =
        "Jamf Pro " + manifest.jamfProVersion.value_or("?") + " · " + orlim::formatDuration(duration, locale);
    const BackupManifest::Totals& totals = manifest.totals;
    row.totalsLine = std::to_string(totals.objects) + " objects · " + std::to_string(totals.newOrChangedObjects) +
                     " new/changed";
    row.filesLine = std::to_string(totals.files) + " files · " + orlim::formatByteCount(totals.bytesDownloaded, locale) +
                    " downloaded";
    for (const SectionSummary& summary : manifest.sections) {
        // Disabled sections are left out; the others keep manifest order.
        if (summary.status != SectionSummary::Status::disabled) {
            row.sections.push_back(SectionLine::of(summary));
        }
    }
    row.offersDelete = offersDelete;
    return row;
}

}  // namespace velto
