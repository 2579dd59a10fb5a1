// A PDF document drawn in memory with the fonts and text settings every PDF
// of the project shares: 72 dpi, metrics unhinted, fonts checked to be the
// families asked for, text always plain (never markup). Origin at the top left
// of the page, lengths in points. One canvas per document, used from one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orlim/pdf/pdf_text_lines.hpp"

namespace orlim {

class PDFCanvas {
public:
    struct Color {
        double red = 0;
        double green = 0;
        double blue = 0;
    };

    struct FontSpec {
        std::string family;  // "DejaVu Sans"
        bool bold = false;
        double size = 0;     // points
    };

    struct Metrics {
        double ascent = 0;
        double naturalHeight = 0;  // ascent + descent + the font's own leading
    };

    // Document information; an absent field is not written.
    struct DocumentInfo {
        std::optional<std::string> title;
        std::optional<std::string> author;
        std::optional<std::string> creator;
    };

    // A font by its index in the list given to the constructor.
    using FontId = std::size_t;

    // Throws PDFError: fontUnavailable when a family is not installed (never a
    // silent substitute), surfaceFailed when the size is unusable or the
    // surface cannot be made.
    PDFCanvas(double width, double height, const DocumentInfo& info, const std::vector<FontSpec>& fonts);
    ~PDFCanvas();
    PDFCanvas(const PDFCanvas&) = delete;
    PDFCanvas& operator=(const PDFCanvas&) = delete;

    const Metrics& metrics(FontId font) const;

    // Tabs become four spaces; each line feed (CR LF counts as one) starts a
    // paragraph, an empty one a blank line. The first line gets `width`, every
    // later one `width - indent`, neither under 20. Breaks fall between words,
    // else between character clusters, and every line holds at least one.
    PDFTextLines wrap(std::string_view text, FontId font, double width, double indent = 0) const;
    // `text` (its first paragraph) as one line of at most `width`: a text
    // that does not fit is set smaller until it does, down to half the
    // font's size, so a short title keeps its end instead of wrapping.
    PDFTextLines fitted(std::string_view text, FontId font, double width) const;

    // The text as one line whatever it holds: invalid UTF-8 becomes U+FFFD,
    // and line breaks, tabs and other control characters become spaces.
    static std::string singleLine(std::string_view text);
    // The logical width of singleLine(text), unwrapped. Single lines are
    // shaped once and kept for a while, so measuring a text and then drawing
    // it shapes it once.
    double textWidth(std::string_view text, FontId font);
    // The length in bytes of the longest start of singleLine(text) that ends
    // at a character-cluster boundary and is no wider than `width`.
    std::size_t fittingLength(std::string_view text, FontId font, double width);

    // `top` is where the line's box begins; its baseline lies one ascent lower.
    void drawLine(const PDFTextLines::Line& line, FontId font, double x, double top, Color color);
    // singleLine(text) with its baseline starting at (x, baseline).
    void drawText(std::string_view text, FontId font, double x, double baseline, Color color);
    void fillRect(double x, double top, double width, double height, Color color);
    void strokeRule(double x0, double x1, double y, double lineWidth, Color color);

    // Ends the current page; drawing goes on on a fresh one.
    void endPage();
    // Completes the document after the last endPage() and returns its bytes.
    // Throws PDFError (surfaceFailed) when the surface failed at any point or
    // the document is empty, so a damaged document is never handed out.
    std::string finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orlim
