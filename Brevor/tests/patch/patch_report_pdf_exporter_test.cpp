/*
 * Renders a real PDF of patch reports and checks it with poppler's pdfinfo and pdftotext. The
 * tools are found on PATH at run time and run as child processes on a temporary copy of the file.
 * The first test checks the page count, the landscape Letter size, and that the title, summary,
 * literal markup, flattened line breaks, dates and truncated cells read back as text. The second
 * checks that an unavailable font family raises a PDFError instead of returning bytes.
 */
#include "brevor/patch/patch_report_pdf_exporter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <orlim/pdf/pdf_error.hpp>
#include <orlim/process_runner.hpp>

#include "testsupport/temp_dir.hpp"

namespace brevor {
namespace {

// A poppler tool found on PATH at run time.
std::filesystem::path popplerTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH only /usr/bin is searched; an empty entry between colons resolves the tool name
    // against the working directory.
    std::string_view dirs = path ? path : "/usr/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
        if (std::filesystem::exists(candidate)) return candidate;
        // The last entry has no colon, so the view is emptied to end the loop.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    // An empty path means not found, which runTool turns into an error naming the package.
    return {};
}

std::string runTool(const std::string& name, const std::vector<std::string>& arguments) {
    const auto tool = popplerTool(name);
    if (tool.empty()) throw std::runtime_error(name + " is not installed (poppler-utils)");
    const auto output = orlim::ProcessRunner::run(tool.string(), arguments, std::nullopt, 60, std::int64_t{16} << 20);
    // A non-zero exit fails with the tool's standard error in the message.
    if (output.status != 0) throw std::runtime_error(name + " failed: " + output.standardError);
    return output.standardOutput;
}

TEST(PatchReportPDFExporterTest, RendersPagesOfPlainTextThatPopplerReadsBack) {
    std::vector<PatchReport> reports;
    PatchReport first;
    first.computerName = "<b>&amp;</b>";
    first.username = "line\nfeed";
    first.lastCheckIn = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(10);
    first.siteName = "HQ";
    reports.push_back(first);
    // These 39 rows plus the first and the wide one make 41, more than the 30 that fit under a
    // title and summary, so two pages are expected.
    for (int i = 2; i <= 40; ++i) {
        PatchReport report;
        report.computerName = "Mac-" + std::to_string(i);
        reports.push_back(report);
    }
    PatchReport wide;
    wide.computerName = "Wide-" + std::string(80, 'W');
    reports.push_back(wide);
    PatchSummary summary;
    summary.latestVersion = "2.1";
    summary.upToDate = 5;
    summary.outOfDate = 2;

    // "UTC" is the zone for the check-in date, which must read back as Mar 5, 2024.
    const std::string pdf = PatchReportPDFExporter::pdf("Firefox patch report", summary, reports, PatchReportPDFExporter::Fonts(), "UTC");
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");

    velto::testing::TempDir dir;
    const auto file = dir.write("report.pdf", pdf);
    const std::string info = runTool("pdfinfo", {file.string()});
    // The surrounding newlines keep a count such as 20 from matching "Pages: 2".
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +2\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPage size: +792 x 612 pts"))) << info;

    const std::string text = runTool("pdftotext", {"-enc", "UTF-8", "-layout", file.string(), "-"});
    EXPECT_NE(text.find("Firefox patch report"), std::string::npos);
    EXPECT_NE(text.find("Latest version 2.1 \xE2\x80\x94 5 up to date, 2 out of date"), std::string::npos);
    EXPECT_NE(text.find("<b>&amp;</b>"), std::string::npos) << text;
    // The LF inside the username must come out as a space.
    EXPECT_NE(text.find("line feed"), std::string::npos) << text;
    EXPECT_NE(text.find("Mar 5, 2024"), std::string::npos) << text;
    EXPECT_NE(text.find("Wide-WWW"), std::string::npos);
    EXPECT_NE(text.find("W\xE2\x80\xA6"), std::string::npos) << text;
    // The 80-character run is cut with an ellipsis inside its column, so no run of 40 W may
    // survive.
    EXPECT_EQ(text.find(std::string(40, 'W')), std::string::npos);
}

TEST(PatchReportPDFExporterTest, NoDocumentIsAnErrorNeverEmptyBytes) {
    try {
        // Any other exception type escapes the catch and also fails the test.
        const std::string pdf =
            PatchReportPDFExporter::pdf("T", std::nullopt, {}, PatchReportPDFExporter::Fonts{"No Such Family Brevor"}, {});
        ADD_FAILURE() << "returned " << pdf.size() << " bytes";
    } catch (const orlim::PDFError& error) {
        EXPECT_EQ(error.kind(), orlim::PDFError::Kind::fontUnavailable);
    }
}

}  // namespace
}  // namespace brevor
