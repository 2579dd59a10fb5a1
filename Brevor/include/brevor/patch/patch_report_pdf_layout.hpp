// Where every text of a patch report's PDF goes, computed before anything is
// drawn: a plain list of draws (page, position, font, text) on landscape US
// Letter pages, so the layout can be checked exactly without reading a PDF.
// Stateless; any thread, as long as the callbacks given are.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/clock.hpp>

#include "brevor/patch/patch_report.hpp"
#include "brevor/patch/patch_summary.hpp"

namespace brevor {

class PatchReportPDFLayout {
public:
    enum class Font { title, header, body };  // bold 16, bold 10, regular 9 points

    // One line of plain text; `y` is its baseline measured up from the
    // bottom of the page, `page` counts from 1.
    struct Draw {
        int page = 1;
        double x = 0;
        double y = 0;
        Font font = Font::body;
        std::string text;

        bool operator==(const Draw&) const = default;
    };

    struct Column {
        std::string_view title;
        double left = 0;
        double width = 0;  // the room a cell may fill, less kCellGap
    };

    static constexpr double kPageWidth = 792;
    static constexpr double kPageHeight = 612;
    static constexpr double kMargin = 36;
    static constexpr double kCellGap = 4;
    static constexpr double kRowStep = 16;

    // Computer Name, Version, Username, Operating System, Last Check-In,
    // Building, Department, Site. The last one reaches the page's edge.
    static const std::array<Column, 8>& columns();

    // The width of a text set in a font, in points.
    using Measure = std::function<double(std::string_view text, Font font)>;
    // Optional: the length in bytes of the longest start of a text, ending
    // at a character boundary, no wider than `width`; a renderer that has the
    // text shaped answers at once where fit would otherwise search.
    using Locate = std::function<std::size_t(std::string_view text, Font font, double width)>;
    using FormatDate = std::function<std::string(orlim::SysTime time)>;

    // The title, the summary line when there is one, the header row and one
    // row per report, breaking to a new page (header repeated, no title) when
    // a row would fall below the foot. Every text is made one line and, when
    // wider than its room, cut to fit with "…"; empty cells draw nothing but
    // their row still takes its place.
    static std::vector<Draw> layout(std::string_view title, const std::optional<PatchSummary>& summary,
                                    const std::vector<PatchReport>& reports, const Measure& measure,
                                    const FormatDate& formatDate);
    // The same draws handed over one whole page at a time, in page order, so
    // a renderer can draw each page while its texts are still shaped.
    using PageSink = std::function<void(std::vector<Draw>&& page)>;
    static void layoutPages(std::string_view title, const std::optional<PatchSummary>& summary,
                            const std::vector<PatchReport>& reports, const Measure& measure,
                            const FormatDate& formatDate, const PageSink& onPage, const Locate& locate = {});

    // "Latest version 2.1 — 5 up to date, 2 out of date".
    static std::string summaryLine(const PatchSummary& summary);

    // `text` when it is no wider than `room`, else its longest start (at a
    // character boundary, trailing spaces dropped) followed by "…" that is;
    // "…" alone when nothing else fits.
    static std::string fit(std::string_view text, Font font, double room, const Measure& measure,
                           const Locate& locate = {});
};

}  // namespace brevor
