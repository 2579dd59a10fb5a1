// A patch report as CSV text: RFC 4180 quoting, CR LF between lines, a header
// line, no byte-order mark. Text that a spreadsheet would read as a formula
// is defused. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brevor/patch/patch_report.hpp"

namespace brevor {

class PatchReportCSVExporter {
public:
    static constexpr std::string_view kHeader =
        "Computer Name,Version,Username,Operating System,Last Check-In,Building,Department,Site";

    // The header, then one line per report in order: computer name, version,
    // username, operating system, last check-in (ISO 8601 in UTC, whole
    // seconds), building, department, site; an absent field is empty. A field
    // holding a comma, double quote, LF or CR is quoted with its quotes
    // doubled. A text field beginning with "=", "+", "-", "@", TAB or CR is
    // quoted with a "'" put before it, so a name chosen on a managed computer
    // never becomes a live formula. No line break after the last line.
    static std::string csv(const std::vector<PatchReport>& reports);
};

}  // namespace brevor
