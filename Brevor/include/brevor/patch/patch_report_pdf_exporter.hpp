// A patch report as a PDF document in memory: landscape US Letter pages with
// the title, an optional summary line and a table of one line per computer,
// laid out by PatchReportPDFLayout and drawn on OrlimCore's PDF canvas.
// Stateless; any thread, each call with its own document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/patch/patch_report.hpp"
#include "brevor/patch/patch_report_pdf_layout.hpp"
#include "brevor/patch/patch_summary.hpp"

namespace brevor {

class PatchReportPDFExporter {
public:
    struct Fonts {
        std::string family = "DejaVu Sans";
    };

    // The finished document's bytes, never empty. Check-in times are written
    // in the en_US_POSIX medium date and short time in `timeZone` (empty: the
    // process's zone). Throws orlim::PDFError when a font is not installed or
    // the document cannot be made.
    static std::string pdf(std::string_view title, const std::optional<PatchSummary>& summary,
                           const std::vector<PatchReport>& reports);
    static std::string pdf(std::string_view title, const std::optional<PatchSummary>& summary,
                           const std::vector<PatchReport>& reports, const Fonts& fonts, std::string_view timeZone);
};

}  // namespace brevor
