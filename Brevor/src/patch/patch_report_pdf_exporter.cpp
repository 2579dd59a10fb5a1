/*
 * Renders patch reports into a PDF and returns it as a string. The full overload creates a canvas
 * of the layout's page size with three fonts and a date formatter using a fixed locale and the
 * given time zone. It then runs PatchReportPDFLayout::layoutPages with canvas-backed callbacks
 * that measure and fit text, format check-in dates, and draw each finished page. The short
 * overload passes default Fonts and an empty time zone.
 */
#include "brevor/patch/patch_report_pdf_exporter.hpp"

#include <orlim/date_formatter.hpp>
#include <orlim/pdf/pdf_canvas.hpp>

namespace brevor {

namespace {

using Font = PatchReportPDFLayout::Font;

// In the order of PatchReportPDFLayout::Font.
std::vector<orlim::PDFCanvas::FontSpec> fontSpecs(const PatchReportPDFExporter::Fonts& fonts) {
    // A spec's index in this list is the FontId that fontId casts a Font to, so this list and the
    // Font enumeration must keep the same order.
    return {{fonts.family, true, 16}, {fonts.family, true, 10}, {fonts.family, false, 9}};
}

orlim::PDFCanvas::FontId fontId(Font font) { return static_cast<orlim::PDFCanvas::FontId>(font); }

}  // namespace

std::string PatchReportPDFExporter::pdf(std::string_view title, const std::optional<PatchSummary>& summary,
                                        const std::vector<PatchReport>& reports) {
    return pdf(title, summary, reports, Fonts(), {});
}

std::string PatchReportPDFExporter::pdf(std::string_view title, const std::optional<PatchSummary>& summary,
                                        const std::vector<PatchReport>& reports, const Fonts& fonts,
                                        std::string_view timeZone) {
    orlim::PDFCanvas canvas(PatchReportPDFLayout::kPageWidth, PatchReportPDFLayout::kPageHeight, {},
                            fontSpecs(fonts));
    const orlim::DateFormatter dates(orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened, "en_US_POSIX",
                                     timeZone);
    // Page by page, so each text is drawn while the canvas still holds it
    // shaped from its measuring.
    PatchReportPDFLayout::layoutPages(
        title, summary, reports,
        [&](std::string_view text, Font font) { return canvas.textWidth(text, fontId(font)); },
        [&](orlim::SysTime time) { return dates.format(time); },
        [&](std::vector<PatchReportPDFLayout::Draw>&& page) {
            for (const auto& d : page) {
                // The layout's vertical coordinate is flipped against the page height. For
                // example, a draw at layout y 576 reaches the canvas at kPageHeight - 576.
                canvas.drawText(d.text, fontId(d.font), d.x, PatchReportPDFLayout::kPageHeight - d.y, {});
            }
            // There is one endPage per sink call, so the PDF gets one page for every page the
            // layout hands over.
            canvas.endPage();
        },
        [&](std::string_view text, Font font, double width) {
            // This gives fit a byte length to start from, so it needs only a few trial
            // measurements.
            return canvas.fittingLength(text, fontId(font), width);
        });
    return canvas.finish();
}

}  // namespace brevor
