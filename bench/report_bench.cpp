// Times the PDF document writer drawing one large table (by default 50,000
// rows of four columns, as a backup report lists a big section) next to a
// bare cairo + pango loop that draws the same cells on the same A4 pages in
// the same fonts, measured in the same run; then the security report of a
// run with 50,000 audit entries and the backup report of a second backup of
// 20,000 computers (targets: under 3 s each).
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

#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/reports/backup_reports.hpp"
#include "veltocore/reports/pdf_document_writer.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

namespace {

using velto::bench::Clock;
using velto::bench::peakMegabytes;
using velto::bench::secondsSince;
using velto::PDFDocumentWriter;

// A4 in PDF points, at 72 to the inch.
constexpr double kWidth = 595.28;
constexpr double kHeight = 841.89;
constexpr double kMargin = 48;
// Rows must end above this line, 62 points from the page's lower edge. The top margin is kMargin.
constexpr double kBottom = kHeight - 62;
// Column widths are in proportion to these weights, which sum to 9.2. On the 499.28-point content
// width that gives about 162.8, 65.1, 54.3 and 217.1 points.
const double kWeights[] = {3, 1.2, 1, 4};

// Four cells per row. For i = 1: "MacBook Pro 1 (C021000001)", "unchanged", "7919 KB" and a
// one-line detail. Every fifth row, from row 0, gets a longer detail that wraps onto a second
// line. Each detail holds quote, angle-bracket and ampersand characters.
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

// Gives the writer every row with a warning tone on column 1, the Change column. Only the Size
// column has its flag set. Returns the byte length of the finished PDF.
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

// The cairo stream callback. It appends each chunk to the string and always reports success.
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
    // At 72 dpi a Pango unit of size equals a PDF point. Hinting and glyph rounding are turned
    // off, so layout uses unhinted positions.
    pango_cairo_context_set_resolution(context, 72);
    pango_context_set_round_glyph_positions(context, FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    // The font is an absolute 8 points. Line height is the font's height times 1.18, and each
    // line's baseline sits `ascent` below its top.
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
    // The header band is lineHeight + 6 points tall and only filled; no header text is drawn.
    auto header = [&](double& y) {
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.95);
        cairo_rectangle(cr, kMargin, y, contentWidth, lineHeight + 6);
        cairo_fill(cr);
        y += lineHeight + 6;
    };
    double y = kMargin;
    header(y);
    for (std::size_t r = 0; r < cells.size(); ++r) {
        // Row height comes from the cell with the most lines, capped at 4. A fifth row whose
        // detail wraps to two lines is 2·lineHeight + 5 tall.
        int maxLines = 1;
        for (std::size_t c = 0; c < layouts.size(); ++c) {
            pango_layout_set_text(layouts[c], cells[r][c].data(), static_cast<int>(cells[r][c].size()));
            maxLines = std::max(maxLines, std::min(4, pango_layout_get_line_count(layouts[c])));
        }
        const double height = lineHeight * maxLines + 5;
        // A row that would cross kBottom starts a new page, which begins at kMargin with its own
        // header band. Rows are never split.
        if (y + height > kBottom) {
            cairo_show_page(cr);
            y = kMargin;
            header(y);
        }
        // Odd rows get a shaded band under their text.
        if (r % 2 == 1) {
            cairo_set_source_rgb(cr, 0.975, 0.975, 0.98);
            cairo_rectangle(cr, kMargin, y, contentWidth, height);
            cairo_fill(cr);
        }
        double x = kMargin;
        for (std::size_t c = 0; c < layouts.size(); ++c) {
            cairo_set_source_rgb(cr, 0.10, 0.11, 0.13);
            int line = 0;
            // Draws at most four lines of each cell. cairo_move_to sets each line's baseline: the
            // row top plus 2.5, one lineHeight per earlier line, and the ascent.
            for (GSList* item = pango_layout_get_lines_readonly(layouts[c]); item != nullptr && line < 4;
                 item = item->next, ++line) {
                cairo_move_to(cr, x + 4, y + 2.5 + lineHeight * line + ascent);
                pango_cairo_show_layout_line(cr, static_cast<PangoLayoutLine*>(item->data));
            }
            x += widths[c];
        }
        y += height;
    }
    // Emits the last page, which the loop only breaks before a row that does not fit.
    cairo_show_page(cr);
    for (PangoLayout* layout : layouts) {
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    g_object_unref(context);
    cairo_destroy(cr);
    // The PDF is complete in `data` only after the surface is finished. The size must therefore be
    // read after this call.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return data.size();
}

// A manifest with no sections, finished 42 minutes after the start parsed from its ID.
velto::BackupManifest benchManifest(const char* id, std::optional<std::string> parent) {
    velto::BackupManifest manifest;
    manifest.formatVersion = velto::BackupFormat::formatVersion;
    manifest.backupID = id;
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = "bench";
    manifest.veltoVersion = "bench";
    manifest.startedAt = *velto::BackupFormat::dateFromBackupID(id);
    manifest.finishedAt = manifest.startedAt + std::chrono::minutes(42);
    manifest.parentBackupID = std::move(parent);
    manifest.privileges = std::vector<std::string>{"Read Computers", "Read Policies"};
    return manifest;
}

// Entries 50 ms apart, so 50,000 of them span 2,500 s. Every 25th entry is a download from one of
// three hosts, and the rest are GET requests. Odd entries use the JSSResource path, even ones the
// api path. An entry with i % 40 == 1 is a 404. No multiple of 25 leaves remainder 1 when divided
// by 40, so downloads never fail. i = 1 is a failed JSSResource request, and i = 2 is an api
// request that succeeds.
velto::AuditLog::Contents auditOf(int count, orlim::SysTime start) {
    velto::AuditLog::Contents audit;
    audit.found = true;
    audit.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        velto::AuditEntry entry;
        entry.time = start + std::chrono::milliseconds(50) * i;
        entry.method = "GET";
        if (i % 25 == 0) {
            entry.kind = velto::AuditEntry::Kind::download;
            entry.target = "dp" + std::to_string(i % 3) + ".example/Packages/Package-" + std::to_string(i) + ".pkg";
            entry.outcome = "ok";
            entry.bytes = 1'000'000 + i;
        } else {
            entry.kind = velto::AuditEntry::Kind::request;
            entry.target = i % 2 ? "JSSResource/computers/id/" + std::to_string(i) : "api/v1/computers-inventory-detail/" + std::to_string(i);
            const bool failed = i % 40 == 1;
            entry.outcome = failed ? "notFound" : "ok";
            entry.status = failed ? 404 : 200;
            entry.bytes = 2000 + i % 500;
            entry.milliseconds = 20 + i % 90;
        }
        audit.entries.push_back(std::move(entry));
    }
    return audit;
}

// A parent and a second backup of `computers` computers, some new, changed
// and removed, written to `instance`.
void writeComputerBackups(const std::filesystem::path& instance, int computers) {
    constexpr const char* kParent = "2025-03-01T100000Z";
    constexpr const char* kSecond = "2025-03-02T100000Z";
    velto::SectionIndex index;
    index.sectionID = "computers";
    index.title = "Computers";
    velto::ChangeCounts counts;
    for (int i = 0; i < computers; ++i) {
        velto::IndexItem item;
        item.id = std::to_string(i);
        // Names are scrambled by the same multiplication as the ids elsewhere: with 20,000
        // computers, item 1 is named "MacBook Pro 7919".
        item.name = "MacBook Pro " + std::to_string((static_cast<long long>(i) * 7919) % computers);
        item.objects = {{"pro", std::string(64, 'a')}};
        // The new case is tested first, so i = 280, a multiple of both 40 and 7, counts as new.
        // Items 0, 40, 80 and so on are new, and other multiples of 7 are changed.
        item.change = i % 40 == 0 ? velto::IndexItem::Change::new_
                      : i % 7 == 0 ? velto::IndexItem::Change::changed
                                   : velto::IndexItem::Change::unchanged;
        // Each comparison adds 1 to exactly one of the three counts, so together they sum to
        // `computers`.
        counts.new_ += item.change == velto::IndexItem::Change::new_;
        counts.changed += item.change == velto::IndexItem::Change::changed;
        counts.unchanged += item.change == velto::IndexItem::Change::unchanged;
        index.items.push_back(std::move(item));
    }
    // One removed entry per hundred computers: 200 for 20,000.
    for (int i = 0; i < computers / 100; ++i) index.removed.push_back({"r" + std::to_string(i), "Retired Mac " + std::to_string(i)});
    counts.total = computers;
    counts.removed = static_cast<std::int64_t>(index.removed.size());
    // Both backups get the same index and counts. Only the second names a parent.
    for (const auto* id : {kParent, kSecond}) {
        auto manifest = benchManifest(id, id == kSecond ? std::optional<std::string>(kParent) : std::nullopt);
        velto::SectionSummary summary;
        summary.id = "computers";
        summary.title = "Computers";
        summary.index = "sections/computers.json";
        summary.counts = counts;
        manifest.sections = {summary};
        manifest.totals.objects = computers;
        const auto folder = instance / "backups" / id;
        velto::BackupRepository::writeIndex(index, folder / "sections" / "computers.json", std::nullopt);
        manifest.writeTo(folder);
    }
}

// Times both reports over `rounds` rounds and keeps each one's best time. The PDF sizes printed
// come from the last round. The audit starts at the manifest's start time. The temporary instance
// holds the two computer backups, and one reader, opened before the loop, serves every round.
void reportFigures(int rounds, velto::bench::Verdicts& verdicts) {
    velto::ReportContext context;
    context.locale = "en_US";
    context.timeZone = "UTC";
    const auto manifest = benchManifest("2025-03-02T100000Z", std::string("2025-03-01T100000Z"));
    const auto audit = auditOf(50000, manifest.startedAt);
    char pattern[] = "/tmp/report-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    writeComputerBackups(root / "bench", 20000);
    const auto reader = *velto::BackupReader::open(velto::BackupRepository(root / "bench"), "2025-03-02T100000Z", "en_US");
    double best[2] = {1e300, 1e300};
    std::size_t bytes[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        bytes[0] = velto::BackupReports::securityReport(manifest, audit, root / "bench", context, false).size();
        best[0] = std::min(best[0], secondsSince(start));
        start = Clock::now();
        bytes[1] = velto::BackupReports::backupReport(reader, context).size();
        best[1] = std::min(best[1], secondsSince(start));
    }
    // The temporary folder is removed once all rounds are done, before the figures are printed.
    std::filesystem::remove_all(root);
    std::printf("  %-28s %8.3f s  %8.1f MB PDF   (target < 3 s): %s\n", "security report, 50,000 entries", best[0],
                bytes[0] / 1e6, verdicts(best[0] < 3));
    std::printf("  %-28s %8.3f s  %8.1f MB PDF   (target < 3 s): %s\n", "backup report, 20,000 Macs", best[1],
                bytes[1] / 1e6, verdicts(best[1] < 3));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 50000;
    int rounds = 3;
    if (!velto::bench::readOptions(argc, argv,
                                   {{"--rows", true, [&](const char* value) { count = std::atoi(value); }},
                                    {"--rounds", true, [&](const char* value) { rounds = std::atoi(value); }}},
                                   "usage: report_bench [--rows N] [--rounds R]")) {
        return 2;
    }
    velto::bench::warnIfUnoptimised();
    // Checked after parsing because the option handlers take atoi's value unchecked. A zero or
    // negative count or number of rounds stops the run here.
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
            // Round 0 runs the writer then the bare loop, round 1 the bare loop then the writer,
            // and so on. Each side's best time is kept separately.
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
    // The writer-to-baseline ratio is only printed. Only the two report figures below get
    // verdicts.
    std::printf("  ratio writer / baseline: %.2fx   peak memory %.0f MB\n", best[0] / best[1], peakMegabytes());
    velto::bench::Verdicts verdicts;
    reportFigures(rounds, verdicts);
    verdicts.printSummary("report_bench");
    return 0;
}
