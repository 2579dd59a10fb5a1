/*
 * Builds the header of an instance page from the instance's settings, its backups and supplied
 * facts such as the current time, secret presence, next allowed backup time and disk usage. The
 * optional lines for last and next backup are filled only when the data for them exists.
 */
#include "veltomodel/instance_page_header.hpp"

#include <algorithm>

#include <orlim/byte_count.hpp>
#include <orlim/date_formatting.hpp>
#include <veltocore/instances/backup_interval.hpp>

namespace velto {

InstancePageHeader InstancePageHeader::make(const InstanceConfig& instance, const std::vector<BackupManifest>& backups,
                                            const Facts& facts, std::string_view locale, std::string_view timeZone) {
    InstancePageHeader header;
    header.name = instance.name;
    // The raw URL is shown when it does not normalise.
    header.address = instance.normalizedURL().value_or(instance.url);
    header.clientID = "Client ID " + instance.clientID;
    header.managed = instance.isManaged();
    header.missingSecret = !facts.hasSecret;
    if (!backups.empty()) {
        // The first manifest is taken as the last backup, so the list is expected newest first.
        header.lastBackup =
            "Last backup " + orlim::formatRelativeDate(backups.front().finishedAt, facts.now, locale, timeZone);
    }
    // Both next-backup lines need a next allowed time; a negative minimum is described as zero
    // hours.
    if (facts.nextAllowed) {
        header.nextBackup = "Next backup from " + orlim::formatDate(*facts.nextAllowed, orlim::DateStyle::Abbreviated,
                                                                    orlim::TimeStyle::Shortened, locale, timeZone);
        header.nextBackupHelp = "Minimum time between backups: " +
                                BackupInterval::describe(std::max<std::int64_t>(0, facts.minimumHours));
    }
    // The count covers every manifest passed in, for example "3 backups".
    header.summary = std::to_string(backups.size()) + " backups · " + orlim::formatByteCount(facts.diskUsage, locale) +
                     " on disk";
    // A browse-only page has nothing to edit: its set-up action is in the page's box.
    header.offersEdit = !header.managed && !facts.browseOnly;
    return header;
}

}  // namespace velto
