/*
 * Turns a title, an optional summary and a list of patch reports into positioned text draws, page
 * by page. The title, the summary line and a column header go on the first page. Each report takes
 * one row, and a new page with a repeated header starts when the next row would fall below
 * kFooterLimit. Every cell is cut to its column width by fit, which measures through
 * caller-supplied callbacks and ends cut text with kEllipsis. layoutPages hands each finished page
 * to a sink, and layout gathers all pages into one vector.
 */
#include "brevor/patch/patch_report_pdf_layout.hpp"

#include <algorithm>

#include <orlim/pdf/pdf_canvas.hpp>

namespace brevor {

namespace {

using Font = PatchReportPDFLayout::Font;
using Draw = PatchReportPDFLayout::Draw;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// Vertical positions shrink as content moves down the page, and rows step down by kRowStep from
// the header's y.
constexpr double kTitleY = 576;
constexpr double kSummaryY = 554;
constexpr double kHeaderWithSummaryY = 534;
constexpr double kHeaderWithoutSummaryY = 550;
constexpr double kNextPageHeaderY = 576;
// A row whose y would fall below this limit moves to the next page.
constexpr double kFooterLimit = 52;

// A byte with top bits 10 continues a UTF-8 character; any other byte begins one, which is how fit
// finds cut points.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Appends fitted draws to a vector owned by the caller and holds references to the measuring
// callbacks, so all three must outlive it.
class Drawer {
public:
    Drawer(std::vector<Draw>& draws, const PatchReportPDFLayout::Measure& measure,
           const PatchReportPDFLayout::Locate& locate)
        : m_draws(draws), m_measure(measure), m_locate(locate) {}

    // Text is first collapsed to one line by singleLine, then fitted into room. A line that fits
    // to nothing adds no draw.
    void text(int page, double x, double y, Font font, std::string_view text, double room) {
        std::string line =
            PatchReportPDFLayout::fit(orlim::PDFCanvas::singleLine(text), font, room, m_measure, m_locate);
        if (!line.empty()) m_draws.push_back({page, x, y, font, std::move(line)});
    }

    // Draws every column title at the column's left edge, cut to the column's width.
    void header(int page, double y) {
        for (const auto& column : PatchReportPDFLayout::columns()) {
            text(page, column.left, y, Font::header, column.title, column.width);
        }
    }

private:
    std::vector<Draw>& m_draws;
    const PatchReportPDFLayout::Measure& m_measure;
    const PatchReportPDFLayout::Locate& m_locate;
};

}  // namespace

// The table is built once on first call. Each column's left edge is kMargin plus the spans before
// it, and its width is its span minus kCellGap. The first seven spans sum to 710, so Site starts
// at kMargin + 710 and ends at kMargin - 36 + kPageWidth before the gap is removed.
const std::array<PatchReportPDFLayout::Column, 8>& PatchReportPDFLayout::columns() {
    static const std::array<Column, 8> kColumns = [] {
        // The Site column is 10 points wide in the table's arithmetic, but
        // its cells may use the rest of the page rather than run off it.
        const std::pair<std::string_view, double> spans[] = {
            {"Computer Name", 150}, {"Version", 70},     {"Username", 110},   {"Operating System", 90},
            {"Last Check-In", 110}, {"Building", 90},    {"Department", 90}, {"Site", kPageWidth - 746},
        };
        std::array<Column, 8> columns;
        double left = kMargin;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            columns[i] = {spans[i].first, left, spans[i].second - kCellGap};
            left += spans[i].second;
        }
        return columns;
    }();
    return kColumns;
}

std::string PatchReportPDFLayout::summaryLine(const PatchSummary& summary) {
    // For latestVersion "2.1", upToDate 5 and outOfDate 3 this gives "Latest version 2.1", the
    // separator, then "5 up to date, 3 out of date".
    return "Latest version " + summary.latestVersion + " \xE2\x80\x94 " + std::to_string(summary.upToDate) +
           " up to date, " + std::to_string(summary.outOfDate) + " out of date";
}

// Returns the text unchanged when it is empty or already fits room. Otherwise it returns the
// longest prefix, ended at a character boundary and with trailing spaces trimmed, that still fits
// with kEllipsis appended. When no prefix fits, it returns kEllipsis alone, even if that is wider
// than room.
std::string PatchReportPDFLayout::fit(std::string_view text, Font font, double room, const Measure& measure,
                                      const Locate& locate) {
    if (text.empty() || measure(text, font) <= room) return std::string(text);
    // Character boundaries, so a cut never splits a UTF-8 sequence.
    std::vector<std::size_t> cuts;
    // Cuts start at byte 1 so no prefix is empty, and the full length is left out because the
    // whole text already failed. For "héllo" the cuts are 1, 3, 4 and 5, since byte 2 continues
    // the é.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (!isContinuationByte(text[i])) cuts.push_back(i);
    }
    const auto candidate = [&](std::size_t cut) {
        std::string_view start = text.substr(0, cut);
        while (!start.empty() && start.back() == ' ') start.remove_suffix(1);
        return std::string(start) + std::string(kEllipsis);
    };
    // fits(count) measures the candidate ending at the count-th cut, so count must be at least 1.
    const auto fits = [&](std::size_t count) { return measure(candidate(cuts[count - 1]), font) <= room; };
    // How many cuts to keep: the longest start that fits, widths growing
    // with the length.
    std::size_t keep = 0;
    if (locate) {
        // locate is asked for room minus the ellipsis width, and upper_bound counts the cuts at or
        // below that byte length. Because trimming and the real ellipsis can change the width,
        // keep then only steps down until the candidate fits.
        const std::size_t length = locate(text, font, room - measure(kEllipsis, font));
        keep = static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), length) - cuts.begin());
        while (keep > 0 && !fits(keep)) --keep;
    } else {
        // Binary search over keep in [0, cuts.size()], assuming width grows with length. The
        // middle rounds up so that setting keep to middle always makes progress. With 4 cuts the
        // first probe is 2; if it fits, the next probe is 3.
        std::size_t high = cuts.size();
        while (keep < high) {
            const std::size_t middle = (keep + high + 1) / 2;
            if (fits(middle)) {
                keep = middle;
            } else {
                high = middle - 1;
            }
        }
    }
    return keep == 0 ? std::string(kEllipsis) : candidate(cuts[keep - 1]);
}

std::vector<PatchReportPDFLayout::Draw> PatchReportPDFLayout::layout(std::string_view title,
                                                                     const std::optional<PatchSummary>& summary,
                                                                     const std::vector<PatchReport>& reports,
                                                                     const Measure& measure,
                                                                     const FormatDate& formatDate) {
    std::vector<Draw> draws;
    // This is only a capacity hint: the title, summary and one header plus a row of cells. Later
    // pages add more header draws.
    draws.reserve(4 + columns().size() * (1 + reports.size()));
    layoutPages(title, summary, reports, measure, formatDate, [&](std::vector<Draw>&& page) {
        draws.insert(draws.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    });
    return draws;
}

void PatchReportPDFLayout::layoutPages(std::string_view title, const std::optional<PatchSummary>& summary,
                                       const std::vector<PatchReport>& reports, const Measure& measure,
                                       const FormatDate& formatDate, const PageSink& onPage, const Locate& locate) {
    std::vector<Draw> draws;
    Drawer drawer(draws, measure, locate);
    // Title and summary may use the full width between the margins, while cells are limited to
    // their column.
    const double lineRoom = kPageWidth - 2 * kMargin;

    int page = 1;
    drawer.text(page, kMargin, kTitleY, Font::title, title, lineRoom);
    // The header sits lower when a summary line takes the space below the title.
    double y = kHeaderWithoutSummaryY;
    if (summary) {
        drawer.text(page, kMargin, kSummaryY, Font::body, summaryLine(*summary), lineRoom);
        y = kHeaderWithSummaryY;
    }
    drawer.header(page, y);

    const auto& cols = columns();
    for (const auto& report : reports) {
        // The step is taken before the check, so the first row lands one kRowStep under the
        // header.
        y -= kRowStep;
        if (y < kFooterLimit) {
            onPage(std::move(draws));
            // Clearing after the move leaves the vector empty and ready for the next page's draws.
            draws.clear();
            ++page;
            drawer.header(page, kNextPageHeaderY);
            // The row that triggered the break becomes the first row under the new page's header.
            y = kNextPageHeaderY - kRowStep;
        }
        // Ordered like columns(). The nullptr slot is the Last Check-In column, which is filled
        // from a formatted date instead of a string.
        const std::optional<std::string>* texts[] = {&report.computerName,           &report.version,
                                                     &report.username,               &report.operatingSystemVersion,
                                                     nullptr,                        &report.buildingName,
                                                     &report.departmentName,         &report.siteName};
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (texts[c] == nullptr) {
                if (report.lastCheckIn) {
                    drawer.text(page, cols[c].left, y, Font::body, formatDate(*report.lastCheckIn), cols[c].width);
                }
            } else if (*texts[c]) {
                drawer.text(page, cols[c].left, y, Font::body, **texts[c], cols[c].width);
            }
        }
    }
    // The last page is always delivered, so with no reports the sink still gets the title, summary
    // and header.
    onPage(std::move(draws));
}

}  // namespace brevor
