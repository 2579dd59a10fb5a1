// Texts shared by the reports: dates, sizes, durations, the footer and the
// Jamf Pro line, in the context's locale and zone; and the parts of the
// backup report that the simulation report reuses.
#pragma once

#include <cstdint>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/date_formatting.hpp>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/instance_descriptor.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reports/pdf_document_writer.hpp"
#include "veltocore/reports/report_context.hpp"

namespace velto::report_text {

std::string fileSize(std::int64_t bytes, const ReportContext& context);
std::string date(orlim::SysTime time, orlim::DateStyle dateStyle, orlim::TimeStyle timeStyle,
                 const ReportContext& context);
// From start to end, hours, minutes and seconds; a negative span is zero.
std::string duration(orlim::SysTime start, orlim::SysTime end, const ReportContext& context);
// "Velto <version> · <instance> · created <now>".
std::string footer(const ReportContext& context, const InstanceDescriptor& instance);
// "<url> · version <version or unknown>".
std::string jamfPro(const BackupManifest& manifest);
// "<name> · <url>".
std::string subtitle(const BackupManifest& manifest);
// Joins with `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// A count as the reports print it: plain digits.
std::string count(std::int64_t value);

// A line break and up to four lines "<path>: <old> → <new>", then
// " (+<N> more)" for the rest; "+" behind N when the reader cut the list.
std::string changeLines(const FieldChangeList& list);

// Parts of the backup report, in their simulation variant when asked.
void sectionTable(PDFDocumentWriter& writer, const BackupReader& reader, bool simulation);
void attention(PDFDocumentWriter& writer, const BackupReader& reader, bool simulation);
void changes(PDFDocumentWriter& writer, const BackupReader& reader, bool simulation, const ReportContext& context);
void notes(PDFDocumentWriter& writer, const ReportContext& context);

}  // namespace velto::report_text
