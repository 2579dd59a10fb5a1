/*
 * Builds the simulation report as a PDF from a reader over the simulation's results.
 * simulationReport totals removed objects and counts refused and failed sections from the
 * manifest, then writes a cover and a key-value summary. After those come the section table,
 * attention, changes and notes shared with the backup report, in their simulation variant.
 */
#include "report_text.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace velto {

namespace {

using Tone = PDFDocumentWriter::Tone;

using report_text::count;

// The simulation records each file it would download as skipped with a message.
std::int64_t filesToDownload(const BackupReader& reader) {
    // Without a packageFiles index the count is zero; items without a file, or skipped without a
    // message, are not counted.
    const auto index = reader.index("packageFiles");
    if (!index) return 0;
    std::int64_t files = 0;
    for (const auto& item : index->items) {
        if (item.file && item.file->status == FileRef::Status::skipped && item.file->message) ++files;
    }
    return files;
}

}  // namespace

std::string BackupReports::simulationReport(const BackupReader& reader, std::int64_t bytesToDownload,
                                            const ReportContext& context) {
    const auto& manifest = reader.manifest();
    std::int64_t removed = 0, refused = 0, failed = 0;
    for (const auto& section : manifest.sections) {
        removed += section.counts.removed;
        if (section.status == SectionSummary::Status::notPermitted) ++refused;
        if (section.status == SectionSummary::Status::failed) ++failed;
    }
    // Any refused or failed section turns the result into a warning; removed objects alone do not.
    const bool warnings = refused > 0 || failed > 0;

    PDFDocumentWriter writer("Velto simulation \u2013 " + manifest.instance.name, context.user,
                             report_text::footer(context, manifest.instance), PDFDocumentWriter::kA4,
                             context.fonts);
    writer.cover("Simulation report", report_text::subtitle(manifest),
                 std::string("A check run: Jamf Pro was read, nothing was written to the backup folder and no files "
                             "were downloaded."));
    // The tone list colours Result and Sections without privilege by label; Compared with shows a
    // dash when the manifest has no parent backup.
    writer.keyValues(
        {{"Result", warnings ? "A backup would finish with warnings." : "A backup would succeed."},
         {"Jamf Pro", report_text::jamfPro(manifest)},
         {"Checked", report_text::date(manifest.startedAt, orlim::DateStyle::Complete, orlim::TimeStyle::Standard,
                                       context)},
         {"Duration", report_text::duration(manifest.startedAt, manifest.finishedAt, context)},
         {"Compared with", manifest.parentBackupID.value_or("\u2014 (no backup yet)")},
         {"Would store", count(manifest.totals.objects) + " objects \u00B7 " +
                             count(manifest.totals.newOrChangedObjects) + " new or changed \u00B7 " + count(removed) +
                             " removed"},
         {"Would download", count(filesToDownload(reader)) + " package file(s), " +
                                report_text::fileSize(bytesToDownload, context)},
         {"Sections without privilege", count(refused)},
         {"API requests used", count(manifest.totals.requests)},
         {"Run by", context.user + " on " + context.host}},
        {{"Result", warnings ? Tone::warning : Tone::good},
         {"Sections without privilege", refused > 0 ? Tone::warning : Tone::normal}});
    // The shared parts take their data from the reader itself; true selects their simulation
    // variant.
    report_text::sectionTable(writer, reader, true);
    report_text::attention(writer, reader, true);
    report_text::changes(writer, reader, true, context);
    report_text::notes(writer, context);
    return writer.finish();
}

}  // namespace velto
