/*
 * Writes patch reports as CSV text: the header, then one row per report, each led by CRLF, with
 * eight columns in a fixed order. Missing values leave an empty field between the commas. Text
 * that starts like a spreadsheet formula is quoted and given a leading apostrophe.
 */
#include "brevor/patch/patch_report_csv_exporter.hpp"

#include <orlim/iso8601.hpp>

namespace brevor {

namespace {

bool startsLikeAFormula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

// Quotes only when needed and doubles inner quotes: a"b becomes "a""b", and =1+1 in a text column
// becomes "'=1+1".
void appendField(std::string& out, std::string_view text, bool isText) {
    const bool defuse = isText && startsLikeAFormula(text);
    if (!defuse && text.find_first_of(",\"\n\r") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    if (defuse) out.push_back('\'');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendText(std::string& out, const std::optional<std::string>& value) {
    if (value) appendField(out, *value, true);
}

}  // namespace

std::string PatchReportCSVExporter::csv(const std::vector<PatchReport>& reports) {
    std::string out;
    // Reserves an estimate of 128 bytes per row; longer rows only grow the string.
    out.reserve(kHeader.size() + reports.size() * 128);
    out.append(kHeader);
    for (const auto& report : reports) {
        out.append("\r\n");
        appendText(out, report.computerName);
        out.push_back(',');
        appendText(out, report.version);
        out.push_back(',');
        appendText(out, report.username);
        out.push_back(',');
        appendText(out, report.operatingSystemVersion);
        out.push_back(',');
        // The date is passed as non-text, so it never gets the apostrophe prefix.
        if (report.lastCheckIn) appendField(out, orlim::formatISO8601(*report.lastCheckIn), false);
        out.push_back(',');
        appendText(out, report.buildingName);
        out.push_back(',');
        appendText(out, report.departmentName);
        out.push_back(',');
        appendText(out, report.siteName);
    }
    return out;
}

}  // namespace brevor
