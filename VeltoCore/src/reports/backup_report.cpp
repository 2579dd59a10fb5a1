/*
 * Builds the PDF backup report from a BackupReader: a cover, a summary of the manifest, a table of
 * sections by group, a list of what needs attention, the changes since the parent backup and a
 * table of package files, in that order. The helpers in the unnamed namespace turn one status,
 * section or file into words, tones and rows, and each writes through the same PDFDocumentWriter.
 * sectionTable, attention and changes take a simulation flag that swaps wording and skips parts
 * the simulation does not read. backupReport passes false to all three. The document is complete
 * only after writer.finish() returns its bytes.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "report_text.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "veltocore/reading/object_describer.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace velto {

namespace {

using Tone = PDFDocumentWriter::Tone;
using Status = SectionSummary::Status;

using report_text::count;

// A status word for the Result column, paired with the tone it is drawn in.
struct ResultWord {
    std::string word;
    Tone tone;
};

// In a simulation nothing is stored, so a complete section reads "Readable" rather than
// "Complete". The return after the switch covers a value outside the enumerators and gives an
// empty word in normal tone.
ResultWord resultWord(Status status, bool simulation) {
    switch (status) {
        case Status::complete: return {simulation ? "Readable" : "Complete", Tone::good};
        case Status::partial: return {"Partly readable", Tone::warning};
        case Status::notPermitted: return {"No privilege", Tone::warning};
        case Status::notAvailable: return {"Not on this Jamf Pro", Tone::muted};
        case Status::failed: return {"Failed", Tone::bad};
        case Status::disabled: return {"Switched off", Tone::muted};
    }
    return {"", Tone::normal};
}

// Uppercases ASCII letters only. Bytes of 0x80 and above pass through unchanged, so multibyte
// UTF-8 sequences in a group name stay intact.
std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c); });
    return result;
}

// One table row of seven cells: indented title, result, then total, new, changed, removed and
// errors. Counts are filled only for complete or partial sections, and any other status leaves
// them blank. Each count is muted at zero and coloured otherwise. The errors cell stays empty when
// there are no failures, so its bad tone is set on every row but only shows on a number.
PDFDocumentWriter::Row sectionRow(const BackupReader::Section& section, bool simulation) {
    const auto& summary = section.summary;
    const auto result = resultWord(summary.status, simulation);
    PDFDocumentWriter::Row row{{"  " + summary.title, result.word, "", "", "", "", ""}, {{1, result.tone}}};
    if (summary.status == Status::complete || summary.status == Status::partial) {
        const auto& counts = summary.counts;
        row.cells[2] = count(counts.total);
        row.cells[3] = count(counts.new_);
        row.cells[4] = count(counts.changed);
        row.cells[5] = count(counts.removed);
        row.cells[6] = counts.failed >= 1 ? count(counts.failed) : "";
        row.tones[3] = counts.new_ == 0 ? Tone::muted : Tone::good;
        row.tones[4] = counts.changed == 0 ? Tone::muted : Tone::accent;
        row.tones[5] = counts.removed == 0 ? Tone::muted : Tone::bad;
    }
    row.tones[6] = Tone::bad;
    return row;
}

// Computers and mobile devices report inventory updates rather than field changes, so they are
// listed by name only and with a smaller cap.
bool isDeviceSection(std::string_view id) { return id == "computers" || id == "mobileDevices"; }

// Writes the changed block of one section. Device sections and simulations list names only.
// Otherwise the first 40 entries each get reader.describe() and up to four field changes from
// changeLines. Any further entries are summed up in one "and N more" line.
void changedEntries(PDFDocumentWriter& writer, const BackupReader& reader,
                    const std::vector<const BackupReader::Entry*>& changed, bool device, bool simulation,
                    const ReportContext& context) {
    writer.paragraph(device ? "Inventory updated (" + count(changed.size()) + ")" : "Changed (" + count(changed.size()) + ")",
                     Tone::accent, true);
    if (device || simulation) {
        std::vector<std::string> names;
        for (const BackupReader::Entry* entry : changed) names.push_back(entry->displayName());
        writer.bullets(names, Tone::normal, device ? 25 : 60);
        return;
    }
    constexpr std::size_t kDetailed = 40;
    std::vector<std::string> bullets;
    // Stops at kDetailed so describe(), which produces the field changes, runs at most 40 times.
    for (std::size_t i = 0; i < changed.size() && i < kDetailed; ++i) {
        bullets.push_back(changed[i]->displayName() +
                          report_text::changeLines(reader.describe(*changed[i], context.timeZone).changes));
    }
    writer.bullets(bullets, Tone::normal, kDetailed);
    if (changed.size() > kDetailed) {
        writer.paragraph("\u2026 and " + count(changed.size() - kDetailed) + " more changed objects.", Tone::muted, true);
    }
}

// Key–value summary of the manifest. Removed and unreadable totals are summed over manifest
// sections, because totals supplies only objects, new-or-changed, files, downloads and requests.
void summaryBlock(PDFDocumentWriter& writer, const BackupReader& reader, const ReportContext& context) {
    using report_text::date;
    const auto& manifest = reader.manifest();
    std::int64_t removed = 0;
    std::int64_t failed = 0;
    for (const auto& section : manifest.sections) {
        removed += section.counts.removed;
        failed += section.counts.failed;
    }
    const bool complete = manifest.status == BackupManifest::Status::complete;
    const auto& totals = manifest.totals;
    // The first backup has no parent, so "Compared with" shows a dash and says that everything is
    // new.
    std::vector<std::pair<std::string, std::string>> rows{
        {"Status", complete ? "Complete" : "Complete with warnings"},
        {"Backup", manifest.backupID},
        {"Jamf Pro", report_text::jamfPro(manifest)},
        {"Started", date(manifest.startedAt, orlim::DateStyle::Complete, orlim::TimeStyle::Standard, context)},
        {"Finished", date(manifest.finishedAt, orlim::DateStyle::Complete, orlim::TimeStyle::Standard, context)},
        {"Duration", report_text::duration(manifest.startedAt, manifest.startedAt + manifest.duration(), context)},
        {"Compared with", manifest.parentBackupID.value_or("\u2014 (first backup: everything is new)")},
        {"Objects", count(totals.objects) + " in total \u00B7 " + count(totals.newOrChangedObjects) +
                        " new or changed \u00B7 " + count(removed) + " removed"},
        {"Not readable", count(failed) + " object(s)"},
        {"Package files", count(totals.files) + " in backup \u00B7 " + count(totals.filesDownloaded) + " downloaded (" +
                              report_text::fileSize(totals.bytesDownloaded, context) + ")"},
        {"API requests", count(totals.requests)},
        {"Backup folder", reader.directory().string()},
        {"Run by", context.user + " on " + context.host},
        {"Velto", manifest.veltoVersion + ", backup format v" + count(manifest.formatVersion)},
    };
    // The retention line appears only when retention ran and removed at least one backup.
    if (context.retention && !context.retention->removedBackups.empty()) {
        rows.emplace_back("Retention", "Removed " + count(context.retention->removedBackups.size()) +
                                           " old backup(s), freed " +
                                           report_text::fileSize(context.retention->bytesFreed, context));
    }
    // Status is good only for a complete manifest. "Not readable" turns to warning once one object
    // failed.
    writer.keyValues(rows, {{"Status", complete ? Tone::good : Tone::warning},
                            {"Not readable", failed >= 1 ? Tone::warning : Tone::normal}});
}

// jamfHashVerified == false holds only when the optional holds false. An unchecked hash, which is
// absent, therefore keeps a downloaded file good instead of warning.
Tone fileStatusTone(const FileRef& file) {
    switch (file.status) {
        case FileRef::Status::downloaded: return file.jamfHashVerified == false ? Tone::warning : Tone::good;
        case FileRef::Status::reused: return Tone::normal;
        case FileRef::Status::unavailable:
        case FileRef::Status::failed: return Tone::bad;
        case FileRef::Status::skipped: return Tone::muted;
    }
    return Tone::normal;
}

// Table of the packageFiles index, or nothing when that index is absent or empty.
void files(PDFDocumentWriter& writer, const BackupReader& reader, const ReportContext& context) {
    const auto index = reader.index("packageFiles");
    if (!index || index->items.empty()) return;
    writer.heading("Package files");
    constexpr std::size_t kRows = 400;
    std::vector<PDFDocumentWriter::Row> rows;
    // The 400 cap counts index items, including items without a file that are skipped below, and
    // the "more files" line counts from the same total.
    for (std::size_t i = 0; i < index->items.size() && i < kRows; ++i) {
        const auto& file = index->items[i].file;
        if (!file) continue;
        // Absent hash check shows a dash, a match shows "verified", a mismatch shows "MISMATCH" in
        // bad tone.
        const char* hash = !file->jamfHashVerified ? "\u2014" : *file->jamfHashVerified ? "verified" : "MISMATCH";
        rows.push_back({{file->fileName, file->size ? report_text::fileSize(*file->size, context) : "?",
                         ObjectDescriber::fileStatus(*file), file->source.value_or(""), hash},
                        {{2, fileStatusTone(*file)}, {4, file->jamfHashVerified == false ? Tone::bad : Tone::muted}}});
    }
    writer.table({{"File", 3.0}, {"Size", 0.9, true}, {"Status", 2.2}, {"Source", 1.3}, {"Hash", 0.9}}, rows, 12);
    if (index->items.size() > kRows) {
        writer.paragraph("\u2026 and " + count(index->items.size() - kRows) + " more files.", Tone::muted, true);
    }
}

}  // namespace

namespace report_text {

// Appends up to four "path: old → new" lines, each after a line feed, to an entry's name. A
// missing old or new value shows as an em dash. Example: 6 changes with 3 omitted shows 4 and adds
// " (+5 more)", or " (+5+ more)" when the list was truncated.
std::string changeLines(const FieldChangeList& list) {
    constexpr std::size_t kShown = 4;
    std::string text;
    const std::size_t shown = std::min(kShown, list.changes.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& change = list.changes[i];
        text += "\n" + change.path + ": " + change.old.value_or("\u2014") + " \u2192 " + change.new_.value_or("\u2014");
    }
    const std::size_t more = list.changes.size() - shown + list.omitted;
    if (more > 0) {
        text += " (+" + std::to_string(more) + (list.truncated() ? "+" : "") + " more)";
    }
    return text;
}


// Rows follow the order of SectionDefinition::allGroups(). Each group gets an uppercase header row
// in accent tone before its first section, and groups without sections get no header.
void sectionTable(PDFDocumentWriter& writer, const BackupReader& reader, bool simulation) {
    writer.heading(simulation ? "What a backup would read" : "Sections");
    const auto sections = reader.sections();
    std::vector<PDFDocumentWriter::Row> rows;
    for (const auto group : SectionDefinition::allGroups()) {
        bool first = true;
        for (const auto& section : sections) {
            if (section.group != group) continue;
            if (first) {
                rows.push_back({{upper(SectionDefinition::rawValue(group))}, {{0, Tone::accent}}});
                first = false;
            }
            rows.push_back(sectionRow(section, simulation));
        }
    }
    writer.table({{"Section", 3.2},
                  {"Result", 1.6},
                  {"Objects", 0.8, true},
                  {"New", 0.7, true},
                  {"Changed", 0.8, true},
                  {"Removed", 0.9, true},
                  {"Errors", 0.8, true}},
                 rows, 12);
    // Disabled sections are named again below the table, taken from the manifest's own section
    // list.
    std::vector<std::string> disabled;
    for (const auto& section : reader.manifest().sections) {
        if (section.status == Status::disabled) disabled.push_back(section.title);
    }
    if (!disabled.empty()) {
        writer.paragraph("Switched off in the settings: " + join(disabled, ", ") + ".", Tone::muted, true);
    }
    const bool devices = std::any_of(sections.begin(), sections.end(),
                                     [](const auto& section) { return isDeviceSection(section.id()); });
    if (simulation && devices) {
        writer.paragraph("Devices: \u201CChanged\u201D counts devices whose inventory was updated since the last backup; "
                         "a backup reads them again. Their details were not read during the simulation.",
                         Tone::muted, true);
    }
}

// Gathers four lists: missing privileges, failed sections, unreadable objects and package files
// that failed, were unavailable or did not match their hash. It writes a "Needs attention" heading
// only when at least one list has entries. Package files are checked only outside a simulation.
void attention(PDFDocumentWriter& writer, const BackupReader& reader, bool simulation) {
    std::vector<std::string> privileges, sections, objects, packageFiles;
    for (const auto& section : reader.manifest().sections) {
        if (section.status == Status::notPermitted) {
            const auto definition = SectionCatalog::definition(section.id);
            // The privilege comes from SectionCatalog, and "?" stands in when the section has no
            // catalog definition.
            privileges.push_back(section.title + ": " + (definition ? definition->privilege : "?"));
        }
        if (section.status == Status::failed) {
            sections.push_back(section.title + ": " + section.message.value_or("failed"));
        }
        // Object errors are read only for sections that counted failures and whose index can be
        // loaded. Each error is named by its name, or by "#" and its id.
        if (section.counts.failed > 0) {
            if (const auto index = reader.index(section.id)) {
                for (const auto& error : index->errors) {
                    objects.push_back(section.title + ": " + error.name.value_or("#" + error.id) + " \u2014 " +
                                      error.message);
                }
            }
        }
    }
    if (!simulation) {
        if (const auto index = reader.index("packageFiles")) {
            for (const auto& item : index->items) {
                if (!item.file) continue;
                const auto& file = *item.file;
                if (file.status == FileRef::Status::unavailable || file.status == FileRef::Status::failed) {
                    packageFiles.push_back(file.fileName + ": " +
                                           file.message.value_or(std::string(FileRef::rawValue(file.status))));
                } else if (file.status == FileRef::Status::downloaded && file.jamfHashVerified == false) {
                    packageFiles.push_back(file.fileName + ": content differs from the hash Jamf Pro records");
                }
            }
        }
    }
    if (privileges.empty() && sections.empty() && objects.empty() && packageFiles.empty()) return;
    writer.heading("Needs attention");
    if (!privileges.empty()) {
        writer.subheading("Missing API privileges", Tone::warning);
        writer.paragraph("Add these privileges to the read-only API role to include the sections:", Tone::normal, true);
        writer.bullets(privileges, Tone::normal, 60);
    }
    if (!sections.empty()) {
        writer.subheading("Sections that could not be read", Tone::bad);
        writer.bullets(sections, Tone::bad, 60);
    }
    if (!objects.empty()) {
        writer.subheading("Objects that could not be read (" + count(objects.size()) + ")", Tone::warning);
        writer.bullets(objects, Tone::normal, 100);
    }
    if (!packageFiles.empty()) {
        writer.subheading("Package files (" + count(packageFiles.size()) + ")", Tone::warning);
        writer.bullets(packageFiles, Tone::normal, 100);
    }
}

// Without a parent backup there is nothing to compare, so only a note is written. Otherwise each
// section with any new, changed or removed entries gets a subheading and up to three blocks in the
// order new, changed, removed.
void changes(PDFDocumentWriter& writer, const BackupReader& reader, bool simulation, const ReportContext& context) {
    const auto& manifest = reader.manifest();
    if (!manifest.parentBackupID) {
        writer.heading(simulation ? "Changes" : "Changes since the previous backup");
        writer.paragraph(simulation ? "There is no backup yet, so a backup would store everything as new."
                                    : "This is the first backup of this instance, so everything is new.",
                         Tone::muted);
        return;
    }
    writer.heading("Changes since backup " + *manifest.parentBackupID);
    bool shown = false;
    for (const auto& section : reader.sections()) {
        const auto& counts = section.summary.counts;
        if (counts.new_ + counts.changed + counts.removed <= 0) continue;
        // A simulation reads no package files, so their counts are not listed as changes.
        if (simulation && section.id() == "packageFiles") continue;
        shown = true;
        writer.subheading(section.title(), Tone::normal);
        // Points into the reader's rows, kept alive by `rows`.
        const BackupReader::Entries rows = reader.entries(section.id());
        std::vector<std::string> added, removed;
        std::vector<const BackupReader::Entry*> changed;
        for (const BackupReader::Entry& entry : rows) {
            // Removal is checked first, so a removed entry is listed as removed even with an
            // error. Errored entries are never listed as new or changed.
            if (entry.removed) {
                removed.push_back(entry.displayName());
            } else if (!entry.error && entry.item.change == IndexItem::Change::new_) {
                added.push_back(entry.displayName());
            } else if (!entry.error && entry.item.change == IndexItem::Change::changed) {
                changed.push_back(&entry);
            }
        }
        const bool device = isDeviceSection(section.id());
        if (!added.empty()) {
            writer.paragraph("New (" + count(added.size()) + ")", Tone::good, true);
            writer.bullets(added, Tone::normal, device ? 25 : 60);
        }
        if (!changed.empty()) changedEntries(writer, reader, changed, device, simulation, context);
        if (!removed.empty()) {
            writer.paragraph("Removed (" + count(removed.size()) + ")", Tone::bad, true);
            writer.bullets(removed, Tone::normal, 60);
        }
    }
    // Reached when every section had zero changes or was skipped.
    if (!shown) writer.paragraph("Nothing changed.", Tone::muted);
}

}  // namespace report_text

// The cover line depends on the manifest status alone. The remaining parts run in report order,
// and finish() returns the PDF bytes.
std::string BackupReports::backupReport(const BackupReader& reader, const ReportContext& context) {
    const auto& manifest = reader.manifest();
    PDFDocumentWriter writer("Velto backup report \u2013 " + manifest.instance.name, context.user,
                             report_text::footer(context, manifest.instance), PDFDocumentWriter::kA4,
                             context.fonts);
    writer.cover("Backup report", report_text::subtitle(manifest),
                 manifest.status == BackupManifest::Status::complete
                     ? "Every enabled section was backed up."
                     : "Finished with warnings \u2014 see \u201CNeeds attention\u201D.");
    summaryBlock(writer, reader, context);
    report_text::sectionTable(writer, reader, false);
    report_text::attention(writer, reader, false);
    report_text::changes(writer, reader, false, context);
    files(writer, reader, context);
    report_text::notes(writer, context);
    return writer.finish();
}

}  // namespace velto
