/*
 * Builds the data for the explorer's overview page from a backup manifest. It produces three
 * parts: a list of label and value pairs describing the backup, the sections that need attention,
 * and entries for the two report files. Section lines are built by velto::SectionLine, so their
 * symbol, title, detail and help match the other views, and the shared tone is mapped to the
 * overview's own colour. A locked backup still gets its overview, but its report entries are
 * marked unavailable.
 */
#include "veltomodel/explorer_overview.hpp"

#include <orlim/byte_count.hpp>
#include <orlim/date_formatting.hpp>
#include <veltocore/archive/backup_format.hpp>

#include "veltomodel/section_line.hpp"

namespace velto {

namespace {

// The four listed tones map one to one; secondary, and any value outside the switch, returns the
// secondary colour.
ExplorerOverview::SectionLine::Colour colourOf(SectionLine::Tone tone) {
    using Colour = ExplorerOverview::SectionLine::Colour;
    switch (tone) {
        case SectionLine::Tone::green: return Colour::green;
        case SectionLine::Tone::orange: return Colour::orange;
        case SectionLine::Tone::red: return Colour::red;
        case SectionLine::Tone::secondary: break;
    }
    return Colour::secondary;
}

}  // namespace

// The same mark and detail as the run panel and the backup rows show.
ExplorerOverview::SectionLine ExplorerOverview::line(const SectionSummary& summary) {
    const velto::SectionLine shared = velto::SectionLine::of(summary);
    return SectionLine{shared.symbol, colourOf(shared.tone), shared.title, shared.detail, shared.helpText};
}

ExplorerOverview ExplorerOverview::of(const BackupManifest& manifest, bool locked, std::string_view locale,
                                      std::string_view timeZone) {
    ExplorerOverview overview;
    overview.locked = locked;
    // Key IDs are joined with ", ", so keys k1 and k2 give "Encrypted (org key k1, k2)"; an empty
    // key list leaves nothing between the parentheses.
    std::string encryption = "Not encrypted";
    if (manifest.encryption) {
        encryption = "Encrypted (org key ";
        for (std::size_t i = 0; i < manifest.encryption->keyIDs.size(); ++i) {
            encryption += (i ? ", " : "") + manifest.encryption->keyIDs[i];
        }
        encryption += ")";
    }
    const auto& totals = manifest.totals;
    // Any status other than complete reads as "Complete with warnings". A missing Jamf Pro version
    // shows as "?", and a backup without a parent shows the first-backup dash text.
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
    // Only partial, notPermitted and failed sections are listed, in manifest order; sections that
    // are fine or disabled add nothing.
    for (const SectionSummary& summary : manifest.sections) {
        if (summary.status == Status::partial || summary.status == Status::notPermitted ||
            summary.status == Status::failed) {
            overview.needsAttention.push_back(line(summary));
        }
    }
    // The third field is false when the backup is locked, so neither report can be opened from a
    // locked backup.
    overview.reports = {{"Backup Report", std::string(BackupFormat::reportFile), !locked},
                        {"Security Report", std::string(BackupFormat::securityReportFile), !locked}};
    return overview;
}

}  // namespace velto
