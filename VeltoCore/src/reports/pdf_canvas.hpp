// The cairo PDF surface and pango text layout under PDFDocumentWriter: the
// document's fonts and their metrics, wrapping text into lines, and drawing
// lines, bands and rules with the origin at the top left of the page. One
// canvas per document, used from one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pango/pangocairo.h>

namespace velto {

// The fonts the reports use, each a family, weight and size.
enum class PDFFont { body, small, bold, smallBold, mono, coverTitle, coverSubtitle, heading, subheading };

struct PDFColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Lines of wrapped text; each stays valid while its WrappedText lives.
class WrappedText {
public:
    struct Line {
        PangoLayoutLine* line = nullptr;
        double width = 0;
    };

    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    const Line& operator[](std::size_t index) const { return m_lines[index]; }

    void truncate(std::size_t count);
    // Takes over the other's lines after these.
    void append(WrappedText&& other);

private:
    friend class PDFCanvas;
    struct LayoutRelease {
        void operator()(PangoLayout* layout) const { g_object_unref(layout); }
    };

    std::vector<std::unique_ptr<PangoLayout, LayoutRelease>> m_layouts;
    std::vector<Line> m_lines;
};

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
    ~PDFCanvas();
    PDFCanvas(const PDFCanvas&) = delete;
    PDFCanvas& operator=(const PDFCanvas&) = delete;

    const Metrics& metrics(PDFFont which) const { return font(which).metrics; }

    // Tabs become four spaces; each line feed (CR LF counts as one) starts a
    // paragraph, an empty one a blank line. The first line gets `width`, every
    // later one `width - indent`, neither under 20. Breaks fall between words,
    // else between character clusters, and every line holds at least one.
    WrappedText wrap(std::string_view text, PDFFont font, double width, double indent = 0) const;

    // `text` (its first paragraph) as one line of at most `width`: a text
    // that does not fit is set smaller until it does, down to half the
    // font's size, so a short title keeps its end instead of wrapping.
    WrappedText fitted(std::string_view text, PDFFont font, double width) const;

    void drawLine(const WrappedText::Line& line, PDFFont font, double x, double top, PDFColor color);
    void fillRect(double x, double top, double width, double height, PDFColor color);
    void strokeRule(double x0, double x1, double y, double lineWidth, PDFColor color);

    // Ends the current page; drawing goes on on a fresh one.
    void endPage();
    // Completes the document after the last endPage() and returns its bytes.
    // Throws PDFWriterError when the surface failed at any point.
    std::string finish();

private:
    template <auto Release>
    struct Releaser {
        template <class T>
        void operator()(T* object) const { Release(object); }
    };
    using FontDescription = std::unique_ptr<PangoFontDescription, Releaser<pango_font_description_free>>;

    struct Font {
        FontDescription description;
        Metrics metrics;
    };

    static cairo_status_t append(void* closure, const unsigned char* data, unsigned int length);
    Font loadFont(const std::string& family, bool bold, double size) const;
    const Font& font(PDFFont font) const { return m_fonts[static_cast<std::size_t>(font)]; }

    // Declared first: the surface writes into it until it is destroyed.
    std::string m_data;
    std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>> m_surface;
    std::unique_ptr<cairo_t, Releaser<cairo_destroy>> m_cairo;
    std::unique_ptr<PangoContext, Releaser<g_object_unref>> m_context;
    std::vector<Font> m_fonts;
    std::unique_ptr<PangoAttrList, Releaser<pango_attr_list_unref>> m_noHyphens;
};

}  // namespace velto
