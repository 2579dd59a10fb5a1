// Times the patch report exports on one large report (by default 50,000
// computers): the CSV export next to a bare fprintf loop writing the same
// cells into memory (target: at most 3×), and the PDF export next to a bare
// cairo + pango loop drawing the same texts at the same places in the same
// fonts (targets: at most 1.5× and under 5 s). Best of R rounds each.
//
//   patch_export_bench [--rows N] [--rounds R]

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <orlim/pdf/pdf_canvas.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "brevor/patch/patch_report_csv_exporter.hpp"
#include "brevor/patch/patch_report_pdf_exporter.hpp"
#include "brevor/patch/patch_report_pdf_layout.hpp"

namespace {

using brevor::PatchReport;
using brevor::PatchReportPDFLayout;
using velto::bench::Clock;
using velto::bench::secondsSince;

// Builds `count` made-up rows whose fields cycle on i modulo small numbers. Every 50th computer
// name (i = 0, 50, 100, …) starts with a formula-like "=HYPERLINK" and gets a long tail. Buildings
// and departments include commas and quotes, so the exporters get text that CSV and PDF handle
// specially.
std::vector<PatchReport> makeReports(int count) {
    const char* buildings[] = {"North", "South Campus", "Annex, Floor 2", "HQ"};
    const char* departments[] = {"IT", "Engineering", "Sales \"EMEA\"", "Finance"};
    std::vector<PatchReport> reports;
    reports.reserve(count);
    const auto start = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5);
    for (int i = 0; i < count; ++i) {
        PatchReport r;
        r.computerName = "MacBook Pro " + std::to_string(i) + " (C02" + std::to_string(1000000 + i) + ")";
        if (i % 50 == 0) *r.computerName = "=HYPERLINK(\"x\") " + *r.computerName + " with a long name that is cut";
        r.deviceId = std::to_string(i);
        r.username = "user" + std::to_string(i) + "@example.com";
        r.operatingSystemVersion = i % 2 ? "14.4.1" : "13.6.6";
        // Check-ins step seven minutes per row from a fixed day; row 10 is 70 minutes after it.
        r.lastCheckIn = start + std::chrono::minutes(i * 7);
        r.buildingName = buildings[i % 4];
        // The department changes only every four rows while the building changes every row, so the
        // pair repeats every 16 rows; i = 5 gives "South Campus" with "Engineering".
        r.departmentName = departments[(i / 4) % 4];
        r.siteName = i % 3 ? "HQ" : "Remote";
        r.version = i % 5 ? "128.0.1" : "127.0";
        reports.push_back(std::move(r));
    }
    return reports;
}

// An empty optional becomes an empty cell, so printf never receives a null pointer.
const char* orEmpty(const std::optional<std::string>& text) { return text ? text->c_str() : ""; }

// The baseline writes the same header and eight columns as the export, each row led by CRLF and
// each cell as it is, into a memory stream. It returns the byte count so both sizes can be
// printed.
std::size_t bareCSV(const std::vector<PatchReport>& reports) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    std::fprintf(out, "Computer Name,Version,Username,Operating System,Last Check-In,Building,Department,Site");
    for (const auto& r : reports) {
        const std::time_t t = std::chrono::system_clock::to_time_t(*r.lastCheckIn);
        std::tm tm{};
        // Check-in times are formatted in UTC with a trailing Z, e.g. 2:05:09 becomes T02:05:09Z.
        gmtime_r(&t, &tm);
        std::fprintf(out, "\r\n%s,%s,%s,%s,%04d-%02d-%02dT%02d:%02d:%02dZ,%s,%s,%s", orEmpty(r.computerName),
                     orEmpty(r.version), orEmpty(r.username), orEmpty(r.operatingSystemVersion), tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, orEmpty(r.buildingName),
                     orEmpty(r.departmentName), orEmpty(r.siteName));
    }
    // open_memstream only settles `size` on flush or close, so it is read after fclose. The buffer
    // is freed because only its length is reported.
    std::fclose(out);
    std::free(buffer);
    return size;
}

// cairo's write callback: each chunk of PDF output is appended to the std::string passed as the
// closure, and it always reports success, so the whole document ends up in memory.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The same texts at the same places, with nothing but cairo and pango.
std::size_t barePDF(const std::vector<PatchReportPDFLayout::Draw>& draws) {
    std::string data;
    // 792 × 612 points is a landscape letter page, the same size the measuring canvas uses.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&appendTo, &data, 792, 612);
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_cairo_create_context(cr);
    // At 72 dpi a pango size equals cairo user units (points). Hint metrics are off so widths are
    // not rounded to device pixels.
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // One reusable layout per font, indexed by the Draw's font value: 0 is bold 16, 1 is bold 10,
    // 2 is normal 9.
    PangoLayout* layouts[3];
    const std::pair<int, double> fonts[] = {{PANGO_WEIGHT_BOLD, 16}, {PANGO_WEIGHT_BOLD, 10}, {PANGO_WEIGHT_NORMAL, 9}};
    for (int i = 0; i < 3; ++i) {
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, "DejaVu Sans");
        pango_font_description_set_weight(description, static_cast<PangoWeight>(fonts[i].first));
        pango_font_description_set_absolute_size(description, fonts[i].second * PANGO_SCALE);
        layouts[i] = pango_layout_new(context);
        pango_layout_set_font_description(layouts[i], description);
        pango_font_description_free(description);
    }
    int page = 1;
    for (const auto& d : draws) {
        // Draws must come in page order. A draw on page 3 while `page` is 1 emits two pages first.
        for (; page < d.page; ++page) cairo_show_page(cr);
        PangoLayout* layout = layouts[static_cast<int>(d.font)];
        pango_layout_set_text(layout, d.text.data(), static_cast<int>(d.text.size()));
        // The layout's y counts up from the bottom and cairo's counts down from the top, so d.y =
        // 600 lands 12 points from the top. Only the layout's first line is drawn, with its
        // baseline at that point.
        cairo_move_to(cr, d.x, 612 - d.y);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
    }
    // The last page is shown before teardown. The surface is finished before `data` is measured,
    // because finishing writes out the rest of the PDF.
    cairo_show_page(cr);
    for (auto* layout : layouts) g_object_unref(layout);
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return data.size();
}

// Returns the fastest of `rounds` timings. It starts at 1e9 so any real time replaces it, which
// relies on main clamping rounds to at least 1.
double best(int rounds, const std::function<void()>& run) {
    double fastest = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        fastest = std::min(fastest, secondsSince(start));
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    const int rows = velto::bench::intArgument(argc, argv, "--rows", 50000);
    const int rounds = std::max(1, velto::bench::intArgument(argc, argv, "--rounds", 3));
    const auto reports = makeReports(rows);
    brevor::PatchSummary summary;
    summary.latestVersion = "128.0.1";
    // Four fifths are up to date: 50,000 rows gives 40,000 up to date and 10,000 out of date.
    summary.upToDate = rows * 4 / 5;
    summary.outOfDate = rows - summary.upToDate;
    velto::bench::Verdicts verdict;

    std::size_t csvBytes = 0;
    std::size_t bareBytes = 0;
    // Each timed lambda stores the output size, so the result is used and both sizes can be
    // printed.
    const double csv = best(rounds, [&] { csvBytes = brevor::PatchReportCSVExporter::csv(reports).size(); });
    const double csvBase = best(rounds, [&] { bareBytes = bareCSV(reports); });
    std::printf("csv export of %d rows: %.1f ms (%zu bytes); bare fprintf loop: %.1f ms (%zu bytes)\n", rows,
                csv * 1e3, csvBytes, csvBase * 1e3, bareBytes);
    std::printf("csv export vs fprintf loop: %.2fx (target <= 3x) %s\n", csv / csvBase,
                verdict(csv <= 3 * csvBase));

    // The baseline draws the very texts the export draws, laid out once here.
    std::vector<PatchReportPDFLayout::Draw> draws;
    {
        // The measuring canvas holds the same three fonts in the same order as
        // PatchReportPDFLayout::Font, so the layout's widths match what the export measures.
        // Layout is done here once, outside the timed rounds, so the baseline times drawing alone.
        orlim::PDFCanvas measuring(792, 612, {}, {{"DejaVu Sans", true, 16}, {"DejaVu Sans", true, 10},
                                                  {"DejaVu Sans", false, 9}});
        draws = PatchReportPDFLayout::layout(
            "Patch report", summary, reports,
            [&](std::string_view text, PatchReportPDFLayout::Font font) {
                return measuring.textWidth(text, static_cast<std::size_t>(font));
            },
            [](orlim::SysTime time) { return std::to_string(time.time_since_epoch().count()).substr(0, 17); });
    }
    std::size_t pdfBytes = 0;
    std::size_t barePdfBytes = 0;
    // The export is timed whole, its own layout and measuring included, against the drawing-only
    // baseline.
    const double pdf = best(rounds, [&] {
        pdfBytes = brevor::PatchReportPDFExporter::pdf("Patch report", summary, reports).size();
    });
    const double pdfBase = best(rounds, [&] { barePdfBytes = barePDF(draws); });
    std::printf("pdf export of %d rows: %.2f s (%zu bytes, %zu draws); bare cairo+pango loop: %.2f s (%zu bytes)\n",
                rows, pdf, pdfBytes, draws.size(), pdfBase, barePdfBytes);
    std::printf("pdf export vs cairo+pango loop: %.2fx (target <= 1.5x) %s\n", pdf / pdfBase,
                verdict(pdf <= 1.5 * pdfBase));
    // Besides the ratio, the export must also finish under 5 s in absolute terms.
    std::printf("pdf export time: %.2f s (target < 5 s) %s\n", pdf, verdict(pdf < 5));
    // Printed after every round, so it covers the reports, the draws and all exports.
    std::printf("peak memory: %.0f MB\n", velto::bench::peakMegabytes());
    verdict.printSummary("patch_export_bench");
    return 0;
}
