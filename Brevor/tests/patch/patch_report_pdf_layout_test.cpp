/*
 * Tests the pure layout step of the PDF report, which turns a title, an optional summary and the
 * reports into Draw records of page, position, font and text. Width measurement and date
 * formatting are injected, so the fakes here give exact numbers: title characters are 8 points,
 * others 5, and dates are "D" plus epoch seconds. The expected values pin the page geometry: rows
 * are 16 points apart, and later pages start with the header at 576 and no title. fit is also
 * tested on its own, including its optional Locate guess.
 */
#include "brevor/patch/patch_report_pdf_layout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace brevor {
namespace {

using Draw = PatchReportPDFLayout::Draw;
using Font = PatchReportPDFLayout::Font;

std::size_t codepoints(std::string_view text) {
    std::size_t count = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each two-byte é counts
    // once.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Title characters are 8 points wide, every other 5: exact arithmetic.
double fakeWidth(std::string_view text, Font font) {
    return double(codepoints(text)) * (font == Font::title ? 8 : 5);
}

std::string fakeDate(orlim::SysTime time) {
    // Seconds since the epoch, so a test can see the exact time handed to the formatter.
    return "D" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

std::vector<Draw> layoutOf(const std::optional<PatchSummary>& summary, const std::vector<PatchReport>& reports,
                           std::string title = "Firefox") {
    return PatchReportPDFLayout::layout(title, summary, reports, fakeWidth, fakeDate);
}

std::vector<Draw> headerAt(int page, double y) {
    // Columns start at 36, 186, 256, 366, 456, 566, 656 and 746. A cell gets its column's width
    // less a 4-point gap: for Computer Name, 186 - 36 - 4 = 146.
    return {{page, 36, y, Font::header, "Computer Name"}, {page, 186, y, Font::header, "Version"},
            {page, 256, y, Font::header, "Username"},      {page, 366, y, Font::header, "Operating System"},
            {page, 456, y, Font::header, "Last Check-In"}, {page, 566, y, Font::header, "Building"},
            {page, 656, y, Font::header, "Department"},    {page, 746, y, Font::header, "Site"}};
}

PatchSummary summaryOf(std::string latest, std::int64_t upToDate, std::int64_t outOfDate) {
    PatchSummary summary;
    summary.latestVersion = std::move(latest);
    summary.upToDate = upToDate;
    summary.outOfDate = outOfDate;
    return summary;
}

PatchReport named(std::string name) {
    PatchReport report;
    report.computerName = std::move(name);
    return report;
}

std::vector<PatchReport> numbered(int count) {
    std::vector<PatchReport> reports;
    for (int i = 1; i <= count; ++i) reports.push_back(named("Mac-" + std::to_string(i)));
    return reports;
}

// The name cell of each report, in order.
std::vector<Draw> nameCells(const std::vector<Draw>& draws) {
    std::vector<Draw> cells;
    for (const auto& d : draws) {
        // Only body-font cells at the left margin whose text starts with Mac- count, which leaves
        // out the title, the header and the other columns.
        if (d.font == Font::body && d.x == 36 && d.text.starts_with("Mac-")) cells.push_back(d);
    }
    return cells;
}

TEST(PatchReportPDFLayoutTest, TitleAndHeaderWithoutAndWithASummary) {
    // The title sits at 576. The header follows at 550 without a summary; with one, the summary
    // sits at 554 and the header at 534.
    std::vector<Draw> expected{{1, 36, 576, Font::title, "Firefox"}};
    for (auto& d : headerAt(1, 550)) expected.push_back(d);
    EXPECT_EQ(layoutOf(std::nullopt, {}), expected);

    expected = {{1, 36, 576, Font::title, "Firefox"},
                {1, 36, 554, Font::body, "Latest version 2.1 \xE2\x80\x94 5 up to date, 2 out of date"}};
    for (auto& d : headerAt(1, 534)) expected.push_back(d);
    EXPECT_EQ(layoutOf(summaryOf("2.1", 5, 2), {}), expected);
}

TEST(PatchReportPDFLayoutTest, RowCellsSitInTheirColumns) {
    PatchReport report;
    report.computerName = "Mac-1";
    report.version = "128.0";
    report.username = "ann";
    report.operatingSystemVersion = "14.4";
    // 1709632800 seconds is 10:00 UTC on 5 March 2024.
    report.lastCheckIn = orlim::SysTime(std::chrono::seconds(1709632800));
    report.buildingName = "North";
    report.departmentName = "IT";
    report.siteName = "HQ";
    report.deviceId = "not shown";
    const auto draws = layoutOf(std::nullopt, {report});
    // With no summary the first row sits 16 below the header, at 534. deviceId is never drawn,
    // which gives 1 + 8 + 8 draws.
    const std::vector<Draw> row(draws.end() - 8, draws.end());
    EXPECT_EQ(row, (std::vector<Draw>{{1, 36, 534, Font::body, "Mac-1"},
                                      {1, 186, 534, Font::body, "128.0"},
                                      {1, 256, 534, Font::body, "ann"},
                                      {1, 366, 534, Font::body, "14.4"},
                                      {1, 456, 534, Font::body, "D1709632800"},
                                      {1, 566, 534, Font::body, "North"},
                                      {1, 656, 534, Font::body, "IT"},
                                      {1, 746, 534, Font::body, "HQ"}}));
    EXPECT_EQ(draws.size(), 1u + 8 + 8);
}

TEST(PatchReportPDFLayoutTest, PagesBreakWhereTheRowsRunOut) {
    const struct {
        bool withSummary;
        int rows;
        int pages;
        double lastY;
    } cases[] = {
        {false, 31, 1, 54}, {false, 32, 2, 560}, {true, 30, 1, 54}, {true, 31, 2, 560},
        {false, 63, 2, 64}, {false, 64, 3, 560},
    };
    for (const auto& c : cases) {
        const auto summary = c.withSummary ? std::optional(summaryOf("1", 0, 0)) : std::nullopt;
        const auto draws = layoutOf(summary, numbered(c.rows));
        const auto cells = nameCells(draws);
        ASSERT_EQ(cells.size(), std::size_t(c.rows));
        EXPECT_EQ(cells.back().page, c.pages) << c.rows;
        EXPECT_EQ(cells.back().y, c.lastY) << c.rows;
        for (int page = 2; page <= c.pages; ++page) {
            // Each later page: the header at 576, then its first row at 560, no title.
            std::vector<Draw> onPage;
            for (const auto& d : draws) {
                if (d.page == page) onPage.push_back(d);
            }
            ASSERT_GE(onPage.size(), 9u);
            EXPECT_EQ(std::vector<Draw>(onPage.begin(), onPage.begin() + 8), headerAt(page, 576)) << page;
            EXPECT_EQ(onPage[8].y, 560);
            EXPECT_EQ(onPage[8].font, Font::body);
        }
    }
}

TEST(PatchReportPDFLayoutTest, EmptyRowsDrawNothingButTakeTheirPlace) {
    const auto draws = layoutOf(std::nullopt, {PatchReport{}, PatchReport{}, named("Mac-3")});
    // The two empty reports draw no cells but still take two rows, so Mac-3 lands at 550 - 3 * 16
    // = 502.
    EXPECT_EQ(draws.size(), 1u + 8 + 1);
    EXPECT_EQ(draws.back(), (Draw{1, 36, 550 - 3 * 16, Font::body, "Mac-3"}));
}

TEST(PatchReportPDFLayoutTest, WideCellsAreCutToTheirColumnAndTextIsOneLine) {
    // Computer Name leaves 146 points: 29 characters of 5 points, "…" included.
    const std::string longName = "Mac-" + std::string(40, 'x');
    const auto draws = layoutOf(std::nullopt, {named(longName), named("Mac-\nBook <b>&amp;</b>"),
                                               named("Mac-" + std::string(23, 'y') + "   zzzzzzzz")});
    const auto cells = nameCells(draws);
    ASSERT_EQ(cells.size(), 3u);
    // 146 points hold 29 characters of 5 points, so 28 characters of the name plus the ellipsis.
    EXPECT_EQ(cells[0].text, longName.substr(0, 28) + "\xE2\x80\xA6");
    // The LF becomes one space, while the markup-like text is kept verbatim.
    EXPECT_EQ(cells[1].text, "Mac- Book <b>&amp;</b>");
    // A cut at 28 characters would end in a space; the trailing spaces are dropped, leaving 27
    // characters plus the ellipsis.
    EXPECT_EQ(cells[2].text, "Mac-" + std::string(23, 'y') + "\xE2\x80\xA6");

    // The site column reaches the page's edge, less the gap.
    PatchReport site;
    site.siteName = std::string(20, 's');
    const auto siteDraws = layoutOf(std::nullopt, {site});
    // The site column runs from 746 to the 792-point page edge less the 4-point gap, which is 42
    // points: 8 characters, 7 of them s.
    EXPECT_EQ(siteDraws.back().text, std::string(7, 's') + "\xE2\x80\xA6");

    const std::string longTitle(100, 'T');
    // The title may span the 720 points between the 36-point margins, which is 90 characters of 8:
    // 89 T and the ellipsis.
    EXPECT_EQ(layoutOf(std::nullopt, {}, longTitle).front().text, std::string(89, 'T') + "\xE2\x80\xA6");
}

TEST(PatchReportPDFLayoutTest, FitCutsAtCharacterBoundaries) {
    const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // four é, 20 points
    // Four é measure exactly 20 points, so a 20-point limit keeps them whole.
    EXPECT_EQ(PatchReportPDFLayout::fit(accented, Font::body, 20, fakeWidth), accented);
    // At 19 points, three é plus the ellipsis (20 points) are too wide, so two remain; the cut
    // never splits a two-byte é.
    EXPECT_EQ(PatchReportPDFLayout::fit(accented, Font::body, 19, fakeWidth), "\xC3\xA9\xC3\xA9\xE2\x80\xA6");
    // The ellipsis is returned even when it alone is wider than the 2-point limit.
    EXPECT_EQ(PatchReportPDFLayout::fit(accented, Font::body, 2, fakeWidth), "\xE2\x80\xA6");
    EXPECT_EQ(PatchReportPDFLayout::fit("", Font::body, 0, fakeWidth), "");
}

TEST(PatchReportPDFLayoutTest, FitStartsFromARenderersGuessButNeverTrustsIt) {
    const std::string text = "Mac-" + std::string(40, 'x') + "\xC3\xA9\xC3\xA9";
    // Without a Locate guess the result is measured: 28 bytes and the ellipsis.
    const std::string expected = PatchReportPDFLayout::fit(text, Font::body, 146, fakeWidth);
    ASSERT_EQ(expected, text.substr(0, 28) + "\xE2\x80\xA6");
    const PatchReportPDFLayout::Locate exact = [](std::string_view t, Font, double width) {
        // This guesses 146 / 5 = 29 bytes, one more than fits beside the ellipsis.
        return std::min(t.size(), static_cast<std::size_t>(width / 5));
    };
    // This points one byte short of the end, inside the final two-byte é; fit still measures back
    // to the same cut.
    const PatchReportPDFLayout::Locate tooLong = [](std::string_view t, Font, double) { return t.size() - 1; };
    const PatchReportPDFLayout::Locate tooShort = [](std::string_view, Font, double) { return std::size_t{0}; };
    EXPECT_EQ(PatchReportPDFLayout::fit(text, Font::body, 146, fakeWidth, exact), expected);
    EXPECT_EQ(PatchReportPDFLayout::fit(text, Font::body, 146, fakeWidth, tooLong), expected);
    // A zero guess yields only the ellipsis, so here the guess is not extended towards the
    // measured 28-byte cut.
    EXPECT_EQ(PatchReportPDFLayout::fit(text, Font::body, 146, fakeWidth, tooShort), "\xE2\x80\xA6");
}

}  // namespace
}  // namespace brevor
