// The reports' fonts and line spacing on the shared PDF canvas of OrlimCore:
// PDFDocumentWriter names fonts by their use and gets line heights with the
// reports' spacing. One canvas per document, used from one thread.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/pdf/pdf_canvas.hpp>
#include <orlim/text.hpp>

namespace velto {

// The fonts the reports use, each a family, weight and size.
enum class PDFFont { body, small, bold, smallBold, mono, coverTitle, coverSubtitle, heading, subheading };

using PDFColor = orlim::PDFCanvas::Color;
using WrappedText = orlim::PDFTextLines;

class PDFCanvas {
public:
    struct Metrics {
        double ascent = 0;
        double lineHeight = 0;  // (ascent + descent + leading) × 1.18
    };

    // Throws PDFWriterError when a family is not installed or the surface
    // cannot be made.
    PDFCanvas(double width, double height, const std::string& title, const std::string& author,
              const std::string& sansFamily, const std::string& monoFamily);

    const Metrics& metrics(PDFFont which) const { return m_metrics[id(which)]; }

    // Bytes of one text laid out at most; the rest is cut, with an ellipsis.
    // Far more than any cell, value or paragraph a report draws: only text
    // from a damaged folder reaches it, and laid out whole it would take
    // minutes.
    static constexpr std::size_t kMaxLaidOutBytes = 16 * 1024;

    // As orlim::PDFCanvas::wrap, of the text cut to kMaxLaidOutBytes.
    WrappedText wrap(std::string_view text, PDFFont font, double width, double indent = 0) const {
        if (text.size() > kMaxLaidOutBytes) return m_canvas.wrap(cutForLayout(text), id(font), width, indent);
        return m_canvas.wrap(text, id(font), width, indent);
    }

    // As orlim::PDFCanvas::fitted, of the text cut to kMaxLaidOutBytes.
    WrappedText fitted(std::string_view text, PDFFont font, double width) const {
        if (text.size() > kMaxLaidOutBytes) return m_canvas.fitted(cutForLayout(text), id(font), width);
        return m_canvas.fitted(text, id(font), width);
    }

    // The text's first kMaxLaidOutBytes, cut before a UTF-8 sequence, and "…".
    static std::string cutForLayout(std::string_view text) {
        return std::string(orlim::utf8Prefix(text, kMaxLaidOutBytes)) + "\u2026";
    }

    void drawLine(const WrappedText::Line& line, PDFFont font, double x, double top, PDFColor color) {
        m_canvas.drawLine(line, id(font), x, top, color);
    }
    void fillRect(double x, double top, double width, double height, PDFColor color) {
        m_canvas.fillRect(x, top, width, height, color);
    }
    void strokeRule(double x0, double x1, double y, double lineWidth, PDFColor color) {
        m_canvas.strokeRule(x0, x1, y, lineWidth, color);
    }

    void endPage() { m_canvas.endPage(); }
    std::string finish() { return m_canvas.finish(); }

private:
    static orlim::PDFCanvas::FontId id(PDFFont font) { return static_cast<orlim::PDFCanvas::FontId>(font); }

    orlim::PDFCanvas m_canvas;
    std::vector<Metrics> m_metrics;
};

}  // namespace velto
