// Times the PDF document writer drawing one large table (by default 50,000
// rows of four columns, as a backup report lists a big section) next to a
// bare cairo + pango loop that draws the same cells on the same A4 pages in
// the same fonts, measured in the same run.
//
//   report_bench [--rows N] [--rounds R]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include "veltocore/reports/pdf_document_writer.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velto::PDFDocumentWriter;

constexpr double kWidth = 595.28;
constexpr double kHeight = 841.89;
constexpr double kMargin = 48;
constexpr double kBottom = kHeight - 62;
const double kWeights[] = {3, 1.2, 1, 4};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peakMegabytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<std::vector<std::string>> makeRows(int count) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string detail = "Computer group \"Engineering <" + std::to_string(i % 97) + ">\" & friends";
        if (i % 5 == 0) {
            detail += ", with a longer note that wraps onto a second line of its cell in the report";
        }
        rows.push_back({"MacBook Pro " + std::to_string(i) + " (C02" + std::to_string(1000000 + i) + ")",
                        i % 3 == 0 ? "changed" : "unchanged", std::to_string((i * 7919) % 100000) + " KB",
                        std::move(detail)});
    }
    return rows;
}

std::size_t viaWriter(const std::vector<std::vector<std::string>>& cells) {
    PDFDocumentWriter writer("Backup report", "bench", "report_bench");
    std::vector<PDFDocumentWriter::Row> rows;
    rows.reserve(cells.size());
    for (const auto& row : cells) {
        rows.push_back({row, {{1, PDFDocumentWriter::Tone::warning}}});
    }
    writer.table({{"Name", kWeights[0], false},
                  {"Change", kWeights[1], false},
                  {"Size", kWeights[2], true},
                  {"Detail", kWeights[3], false}},
                 rows, 4);
    return writer.finish().size();
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The least a cairo + pango program must do for the same table: one layout
// per column reused for every cell, lines drawn one by one, pages broken by
// row, the header band repeated.
std::size_t bare(const std::vector<std::vector<std::string>>& cells) {
    std::string data;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &data, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);
    pango_context_set_round_glyph_positions(context, FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, 8 * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    const double lineHeight = pango_font_metrics_get_height(metrics) / double(PANGO_SCALE) * 1.18;
    pango_font_metrics_unref(metrics);

    const double contentWidth = kWidth - 2 * kMargin;
    double total = 0;
    for (double w : kWeights) {
        total += w;
    }
    std::vector<PangoLayout*> layouts;
    std::vector<double> widths;
    for (double w : kWeights) {
        widths.push_back(contentWidth * w / total);
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_width(layout, static_cast<int>((widths.back() - 8) * PANGO_SCALE));
        layouts.push_back(layout);
    }
    auto header = [&](double& y) {
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.95);
        cairo_rectangle(cr, kMargin, y, contentWidth, lineHeight + 6);
        cairo_fill(cr);
        y += lineHeight + 6;
    };
    double y = kMargin;
    header(y);
    for (std::size_t r = 0; r < cells.size(); ++r) {
        int maxLines = 1;
        for (std::size_t c = 0; c < layouts.size(); ++c) {
            pango_layout_set_text(layouts[c], cells[r][c].data(), static_cast<int>(cells[r][c].size()));
            maxLines = std::max(maxLines, std::min(4, pango_layout_get_line_count(layouts[c])));
        }
        const double height = lineHeight * maxLines + 5;
        if (y + height > kBottom) {
            cairo_show_page(cr);
            y = kMargin;
            header(y);
        }
        if (r % 2 == 1) {
            cairo_set_source_rgb(cr, 0.975, 0.975, 0.98);
            cairo_rectangle(cr, kMargin, y, contentWidth, height);
            cairo_fill(cr);
        }
        double x = kMargin;
        for (std::size_t c = 0; c < layouts.size(); ++c) {
            cairo_set_source_rgb(cr, 0.10, 0.11, 0.13);
            int line = 0;
            for (GSList* item = pango_layout_get_lines_readonly(layouts[c]); item != nullptr && line < 4;
                 item = item->next, ++line) {
                cairo_move_to(cr, x + 4, y + 2.5 + lineHeight * line + ascent);
                pango_cairo_show_layout_line(cr, static_cast<PangoLayoutLine*>(item->data));
            }
            x += widths[c];
        }
        y += height;
    }
    cairo_show_page(cr);
    for (PangoLayout* layout : layouts) {
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return data.size();
}

}  // namespace

int main(int argc, char** argv) {
    int count = 50000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: report_bench [--rows N] [--rounds R]\n");
            return 2;
        }
    }
#ifndef __OPTIMIZE__
    std::printf("WARNING: built without optimisation; figures are meaningless (configure with -DCMAKE_BUILD_TYPE=RelWithDebInfo)\n");
#endif
    if (count < 1 || rounds < 1) {
        std::fprintf(stderr, "report_bench: --rows and --rounds must be at least 1\n");
        return 2;
    }
    const auto rows = makeRows(count);
    std::printf("report_bench: a table of %d rows of 4 columns on A4, best of %d rounds, one thread\n", count, rounds);
    double best[2] = {1e300, 1e300};
    std::size_t bytes[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first so neither always meets a warm cache.
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            const auto start = Clock::now();
            bytes[which] = which == 0 ? viaWriter(rows) : bare(rows);
            best[which] = std::min(best[which], secondsSince(start));
        }
    }
    std::printf("  %-28s %8.3f s  %8.1f µs/row  %8.1f MB PDF\n", "PDFDocumentWriter::table", best[0],
                best[0] * 1e6 / count, bytes[0] / 1e6);
    std::printf("  %-28s %8.3f s  %8.1f µs/row  %8.1f MB PDF\n", "bare cairo + pango (baseline)", best[1],
                best[1] * 1e6 / count, bytes[1] / 1e6);
    std::printf("  ratio writer / baseline: %.2fx   peak memory %.0f MB\n", best[0] / best[1], peakMegabytes());
    return 0;
}
