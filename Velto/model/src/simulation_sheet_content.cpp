/*
 * Turns the outcome of a simulated backup into the headline, description and figures of a summary
 * sheet. The function `of` walks the manifest's sections once, summing their removed counts and
 * collecting not-permitted sections ahead of failed ones into needsAttention. Any such section
 * switches the headline, symbol and tone from success to warning. The description names the backup
 * it was compared with, and dates and sizes are formatted for the given locale and time zone.
 */
#include "veltomodel/simulation_sheet_content.hpp"

#include <chrono>

#include <orlim/byte_count.hpp>
#include <orlim/date_formatting.hpp>
#include <veltocore/archive/backup_format.hpp>

namespace velto {

namespace {

// Without a parent backup ID there was nothing to compare with. Otherwise the parent is shown as a
// formatted date when BackupFormat can read one from its ID, and as the raw ID when it cannot.
std::string comparison(const BackupManifest& manifest, std::string_view locale, std::string_view timeZone) {
    if (!manifest.parentBackupID) {
        return "nothing (there is no backup yet)";
    }
    const std::string& parent = *manifest.parentBackupID;
    const auto date = BackupFormat::dateFromBackupID(parent);
    return "the backup of " + (date ? orlim::formatDate(*date, orlim::DateStyle::Abbreviated,
                                                        orlim::TimeStyle::Shortened, locale, timeZone)
                                    : parent);
}

}  // namespace

SimulationSheetContent SimulationSheetContent::of(const BackupRun::SimulationOutcome& outcome,
                                                  std::string_view locale, std::string_view timeZone) {
    const BackupManifest& manifest = outcome.manifest;
    SimulationSheetContent content;
    // Failed sections are held apart so that they are appended after every not-permitted section,
    // which keeps that order in needsAttention.
    std::vector<SectionLine> failed;
    std::int64_t removed = 0;
    for (const SectionSummary& section : manifest.sections) {
        removed += section.counts.removed;
        if (section.status == SectionSummary::Status::notPermitted) {
            content.needsAttention.push_back(SectionLine::of(section));
        } else if (section.status == SectionSummary::Status::failed) {
            failed.push_back(SectionLine::of(section));
        }
    }
    content.needsAttention.insert(content.needsAttention.end(), failed.begin(), failed.end());
    content.wouldSucceed = content.needsAttention.empty();
    if (content.wouldSucceed) {
        content.headline = "A backup would succeed";
        content.symbol = "checkmark.seal.fill";
        content.tone = SectionLine::Tone::green;
    } else {
        content.headline = "A backup would finish with warnings";
        content.symbol = "exclamationmark.triangle.fill";
        content.tone = SectionLine::Tone::orange;
    }
    content.description = "Simulation of " + manifest.instance.name + ": Jamf Pro was read and compared with " +
                          comparison(manifest, locale, timeZone) +
                          ". Nothing was written to the backup folder and no files were downloaded.";
    // duration_cast truncates to whole seconds before formatting, so a run of 2.9 s shows as 2 s.
    const auto duration =
        std::chrono::duration_cast<std::chrono::seconds>(manifest.finishedAt - manifest.startedAt);
    content.figures = {
        {"Objects", std::to_string(manifest.totals.objects)},
        {"New or changed", std::to_string(manifest.totals.newOrChangedObjects)},
        {"Removed", std::to_string(removed)},
        {"Files to download", orlim::formatByteCount(outcome.bytesToDownload, locale)},
        {"API requests used", std::to_string(manifest.totals.requests)},
        {"Duration", orlim::formatDuration(duration, locale)},
    };
    // Only the presence of each report is recorded here; their contents stay in the outcome.
    content.hasReport = outcome.report.has_value();
    content.hasSecurityReport = outcome.securityReport.has_value();
    return content;
}

}  // namespace velto
