/*
 * Formats report values with the context's locale, time zone and clock, and composes the strings
 * that recur across reports: the footer, the instance line, the subtitle and a joined list. notes
 * adds a Notes section to a writer only when the context holds notes.
 */
#include "report_text.hpp"

#include <algorithm>
#include <chrono>

#include <orlim/byte_count.hpp>

namespace velto::report_text {

std::string fileSize(std::int64_t bytes, const ReportContext& context) {
    return orlim::formatByteCount(bytes, context.locale);
}

std::string date(orlim::SysTime time, orlim::DateStyle dateStyle, orlim::TimeStyle timeStyle,
                 const ReportContext& context) {
    return orlim::formatDate(time, dateStyle, timeStyle, context.locale, context.timeZone);
}

std::string duration(orlim::SysTime start, orlim::SysTime end, const ReportContext& context) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - start);
    // A negative span, where end comes before start, is shown as zero; duration_cast drops any
    // fraction of a second.
    return orlim::formatDuration(std::max(seconds, std::chrono::seconds(0)), context.locale);
}

// Stamped with the clock's current time, so the footer shows when the report was created.
std::string footer(const ReportContext& context, const InstanceDescriptor& instance) {
    return "Velto " + context.veltoVersion + " \u00B7 " + instance.name + " \u00B7 created " +
           date(context.clock->now(), orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened, context);
}

std::string jamfPro(const BackupManifest& manifest) {
    // A manifest with no Jamf Pro version shows "unknown".
    return manifest.instance.url + " \u00B7 version " + manifest.jamfProVersion.value_or("unknown");
}

std::string subtitle(const BackupManifest& manifest) {
    return manifest.instance.name + " \u00B7 " + manifest.instance.url;
}

std::string count(std::int64_t value) { return std::to_string(value); }

// The separator goes only between parts: an empty list gives an empty string, and a single part
// comes back alone.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

void notes(PDFDocumentWriter& writer, const ReportContext& context) {
    if (context.notes.empty()) return;
    writer.heading("Notes");
    // At most 80 notes are listed; bullets sums up the rest in a single "more" line.
    writer.bullets(context.notes, PDFDocumentWriter::Tone::muted, 80);
}

}  // namespace velto::report_text
