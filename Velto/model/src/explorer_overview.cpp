#include "veltomodel/explorer_overview.hpp"

#include <orlim/byte_count.hpp>
#include <orlim/date_formatting.hpp>
#include <veltocore/archive/backup_format.hpp>

namespace velto {

namespace {

std::string detail(const SectionSummary& summary) {
    using Status = SectionSummary::Status;
    switch (summary.status) {
        case Status::notPermitted: return "no privilege";
        case Status::notAvailable: return "not on this Jamf Pro";
        case Status::failed: return summary.message.value_or("failed");
        case Status::disabled: return "off";
        case Status::complete:
        case Status::partial: break;
    }
    const ChangeCounts& counts = summary.counts;
    std::string text = std::to_string(counts.total);
    const auto add = [&text](std::int64_t count, const char* before, const char* after) {
        if (count > 0) text += " \u00B7 " + std::string(before) + std::to_string(count) + after;
    };
    add(counts.new_, "+", " new");
    add(counts.changed, "", " changed");
    add(counts.removed, "\u2212", " removed");
    add(counts.failed, "", " failed");
    return text;
}

}  // namespace

ExplorerOverview::SectionLine ExplorerOverview::line(const SectionSummary& summary) {
    using Status = SectionSummary::Status;
    using Colour = SectionLine::Colour;
    const auto make = [&summary](const char* symbol, Colour colour) {
        return SectionLine{symbol, colour, summary.title, detail(summary), summary.message.value_or("")};
    };
    switch (summary.status) {
        case Status::complete: return make("checkmark.circle", Colour::green);
        case Status::partial: return make("exclamationmark.circle", Colour::orange);
        case Status::notPermitted: return make("lock.circle", Colour::orange);
        case Status::notAvailable: return make("minus.circle", Colour::secondary);
        case Status::failed: return make("xmark.circle", Colour::red);
        case Status::disabled: break;
    }
    return make("circle.slash", Colour::secondary);
}

ExplorerOverview ExplorerOverview::of(const BackupManifest& manifest, bool locked, std::string_view locale,
                                      std::string_view timeZone) {
    ExplorerOverview overview;
    overview.locked = locked;
    std::string encryption = "Not encrypted";
    if (manifest.encryption) {
        encryption = "Encrypted (org key ";
        for (std::size_t i = 0; i < manifest.encryption->keyIDs.size(); ++i) {
            encryption += (i ? ", " : "") + manifest.encryption->keyIDs[i];
        }
        encryption += ")";
    }
    const auto& totals = manifest.totals;
    overview.backup = {
        {"Status", manifest.status == BackupManifest::Status::complete ? "Complete" : "Complete with warnings"},
        {"Encryption", encryption},
        {"Finished", orlim::formatDate(manifest.finishedAt, orlim::DateStyle::Complete, orlim::TimeStyle::Shortened,
                                       locale, timeZone)},
        {"Jamf Pro", manifest.instance.url + " \u00B7 " + manifest.jamfProVersion.value_or("?")},
        {"Objects", std::to_string(totals.objects) + " (" + std::to_string(totals.newOrChangedObjects) +
                        " new or changed)"},
        {"Package files", std::to_string(totals.files) + ", " + orlim::formatByteCount(totals.bytesDownloaded, locale) +
                              " downloaded"},
        {"Compared with", manifest.parentBackupID.value_or("\u2014 (first backup)")},
    };
    using Status = SectionSummary::Status;
    for (const SectionSummary& summary : manifest.sections) {
        if (summary.status == Status::partial || summary.status == Status::notPermitted ||
            summary.status == Status::failed) {
            overview.needsAttention.push_back(line(summary));
        }
    }
    overview.reports = {{"Backup Report", std::string(BackupFormat::reportFile), !locked},
                        {"Security Report", std::string(BackupFormat::securityReportFile), !locked}};
    return overview;
}

}  // namespace velto
