/*
 * Draws report text and shapes into an in-memory PDF with Cairo and Pango. The constructor creates
 * a PDF stream surface that appends into m_data, sets metadata and loads one font per PDFFont.
 * Text goes through wrap or fitted, which make the layouts and lines, and then drawLine. finish
 * flushes the surface and hands back the bytes. Text is made valid UTF-8 and normalised before any
 * layout.
 */
#include "pdf_canvas.hpp"

#include <algorithm>
#include <cmath>

#include <cairo-pdf.h>

#include "veltocore/reports/pdf_writer_error.hpp"

namespace velto {

namespace {

// Multiplies each font's natural line height to give the reports' line spacing.
constexpr double kLineSpacing = 1.18;
// Floor for a layout width in points, so a narrow column or a large indent never gives Pango a
// width at or below zero.
constexpr double kMinimumWidth = 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Pango wants valid UTF-8 without NUL; anything else becomes U+FFFD.
void appendValid(std::string& out, std::string_view text) {
    // g_utf8_validate_len stops at the first invalid byte. That single byte becomes one
    // replacement character, and validation resumes just after it, so valid runs between bad bytes
    // are kept.
    const char* p = text.data();
    const char* stop = p + text.size();
    while (p < stop) {
        const gchar* end = nullptr;
        if (g_utf8_validate_len(p, static_cast<gsize>(stop - p), &end)) {
            out.append(p, stop);
            return;
        }
        out.append(p, end);
        out.append(kReplacement);
        p = end + 1;
    }
}

// Tabs as four spaces, CR LF and a lone CR as one line feed.
std::string normalised(std::string_view text) {
    // Validity is fixed first, so the tab and CR handling below works on the bytes Pango will see.
    // Example: "a\r\nb\rc" becomes "a\nb\nc".
    std::string valid;
    valid.reserve(text.size());
    appendValid(valid, text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (c == '\t') {
            out.append("    ");
        } else if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < valid.size() && valid[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Rounds instead of truncating, so 10.5 points gives exactly 10.5 × PANGO_SCALE Pango units.
int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

}  // namespace

// Drops lines beyond count. A count at or above the line count leaves the text unchanged.
void WrappedText::truncate(std::size_t count) {
    if (count < m_lines.size()) {
        m_lines.resize(count);
    }
}

// Layouts move together with their lines, because each line points into a layout and must not
// outlive it. The source is left empty.
void WrappedText::append(WrappedText&& other) {
    for (auto& layout : other.m_layouts) {
        m_layouts.push_back(std::move(layout));
    }
    m_lines.insert(m_lines.end(), other.m_lines.begin(), other.m_lines.end());
    other.m_layouts.clear();
    other.m_lines.clear();
}

PDFCanvas::PDFCanvas(double width, double height, const std::string& title, const std::string& author,
                     const std::string& sansFamily, const std::string& monoFamily) {
    // The check catches NaN, infinities and non-positive sizes before Cairo sees them.
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) {
        throw PDFWriterError::surfaceFailed("invalid page size");
    }
    // Cairo calls append with m_data as closure for every chunk of PDF output.
    m_surface.reset(cairo_pdf_surface_create_for_stream(&PDFCanvas::append, &m_data, width, height));
    if (const auto status = cairo_surface_status(m_surface.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFWriterError::surfaceFailed(cairo_status_to_string(status));
    }
    // Metadata passes through the same UTF-8 repair as laid-out text.
    std::string validTitle;
    appendValid(validTitle, title);
    std::string validAuthor;
    appendValid(validAuthor, author);
    cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_TITLE, validTitle.c_str());
    cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_AUTHOR, validAuthor.c_str());
    cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_CREATOR, "Velto");

    m_cairo.reset(cairo_create(m_surface.get()));
    if (const auto status = cairo_status(m_cairo.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFWriterError::surfaceFailed(cairo_status_to_string(status));
    }
    m_context.reset(pango_cairo_create_context(m_cairo.get()));
    // At 72 dpi one Pango point is one PDF unit. With hinting and glyph rounding off, measured
    // widths match what is drawn at any zoom.
    pango_cairo_context_set_resolution(m_context.get(), 72);
    pango_context_set_round_glyph_positions(m_context.get(), FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(m_context.get(), options);
    cairo_font_options_destroy(options);

    // A word broken to fit keeps its text: no hyphen is added at the break.
    m_noHyphens.reset(pango_attr_list_new());
    pango_attr_list_insert(m_noHyphens.get(), pango_attr_insert_hyphens_new(FALSE));

    // In the order of PDFFont.
    m_fonts.push_back(loadFont(sansFamily, false, 9.5));
    m_fonts.push_back(loadFont(sansFamily, false, 8));
    m_fonts.push_back(loadFont(sansFamily, true, 9.5));
    m_fonts.push_back(loadFont(sansFamily, true, 8));
    m_fonts.push_back(loadFont(monoFamily, false, 7.5));
    m_fonts.push_back(loadFont(sansFamily, true, 22));
    m_fonts.push_back(loadFont(sansFamily, false, 12));
    m_fonts.push_back(loadFont(sansFamily, true, 13));
    m_fonts.push_back(loadFont(sansFamily, true, 10.5));
}

PDFCanvas::~PDFCanvas() = default;

// An exception cannot cross Cairo's C callback, so a failed append becomes a write error. finish()
// then finds it in the surface status.
cairo_status_t PDFCanvas::append(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

PDFCanvas::Font PDFCanvas::loadFont(const std::string& family, bool bold, double size) const {
    Font font;
    font.description.reset(pango_font_description_new());
    pango_font_description_set_family(font.description.get(), family.c_str());
    pango_font_description_set_weight(font.description.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font.description.get(), size * PANGO_SCALE);

    // fontconfig substitutes silently; a report set in some other face is a
    // missing font as far as we are concerned.
    PangoFont* loaded = pango_context_load_font(m_context.get(), font.description.get());
    if (loaded == nullptr) {
        throw PDFWriterError::fontUnavailable(family);
    }
    // Asks which family fontconfig actually loaded and compares it case-insensitively with the one
    // requested.
    PangoFontDescription* actual = pango_font_describe(loaded);
    const char* actualFamily = pango_font_description_get_family(actual);
    const bool matches = actualFamily != nullptr && g_ascii_strcasecmp(actualFamily, family.c_str()) == 0;
    pango_font_description_free(actual);
    if (!matches) {
        g_object_unref(loaded);
        throw PDFWriterError::fontUnavailable(family);
    }
    PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
    const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
    const double height = pango_font_metrics_get_height(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    g_object_unref(loaded);
    // Leading is clamped at zero for fonts whose height is less than ascent plus descent. Example:
    // ascent 9, descent 2 and height 12 give leading 1 and a line height of 12 × 1.18 = 14.16.
    const double leading = std::max(0.0, height - ascent - descent);
    font.metrics = Metrics{ascent, (ascent + descent + leading) * kLineSpacing};
    return font;
}

// Lays out each line-feed-separated paragraph in its own layout, and all their lines collect in
// one WrappedText. The first paragraph uses a negative indent: its first line gets firstWidth and
// its wrapped lines get laterWidth. Later paragraphs use laterWidth throughout. Example: width 200
// and indent 15 give 200 points for the very first line and 185 for every other.
WrappedText PDFCanvas::wrap(std::string_view text, PDFFont which, double width, double indent) const {
    const std::string clean = normalised(text);
    const double firstWidth = std::max(width, kMinimumWidth);
    const double laterWidth = std::max(width - indent, kMinimumWidth);
    const PangoFontDescription* description = font(which).description.get();

    WrappedText wrapped;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = std::min(clean.find('\n', start), clean.size());
        std::string_view paragraph(clean.data() + start, end - start);
        // A blank paragraph is laid out as one space, so an empty line still takes up a line's
        // height.
        if (paragraph.empty()) {
            paragraph = " ";
        }
        PangoLayout* layout = pango_layout_new(m_context.get());
        // The layout is stored before use, because the lines taken from it below point into it.
        wrapped.m_layouts.emplace_back(layout);
        pango_layout_set_font_description(layout, description);
        // Word breaks first, else grapheme cluster breaks: a character and
        // its marks are never parted.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_attributes(layout, m_noHyphens.get());
        if (first) {
            pango_layout_set_width(layout, pangoUnits(firstWidth));
            pango_layout_set_indent(layout, -pangoUnits(firstWidth - laterWidth));
        } else {
            pango_layout_set_width(layout, pangoUnits(laterWidth));
        }
        pango_layout_set_text(layout, paragraph.data(), static_cast<int>(paragraph.size()));
        for (GSList* item = pango_layout_get_lines_readonly(layout); item != nullptr; item = item->next) {
            auto* line = static_cast<PangoLayoutLine*>(item->data);
            PangoRectangle logical{};
            pango_layout_line_get_extents(line, nullptr, &logical);
            wrapped.m_lines.push_back({line, logical.width / double(PANGO_SCALE)});
        }
        first = false;
        if (end >= clean.size()) {
            break;
        }
        start = end + 1;
    }
    return wrapped;
}

// Keeps the first line only and shrinks the font in 5% steps, down to half size, until it fits the
// width. Text still too wide at half size is returned at that size with its real width.
WrappedText PDFCanvas::fitted(std::string_view text, PDFFont which, double width) const {
    std::string clean = normalised(text);
    clean = clean.substr(0, clean.find('\n'));
    if (clean.empty()) clean = " ";
    const PangoFontDescription* description = font(which).description.get();
    const double size = pango_font_description_get_size(description) / double(PANGO_SCALE);

    WrappedText fitted;
    PangoLayout* layout = pango_layout_new(m_context.get());
    fitted.m_layouts.emplace_back(layout);
    pango_layout_set_attributes(layout, m_noHyphens.get());
    pango_layout_set_text(layout, clean.data(), static_cast<int>(clean.size()));
    pango_layout_set_font_description(layout, description);
    const auto lineWidth = [&] {
        PangoRectangle logical{};
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
        return logical.width / double(PANGO_SCALE);
    };
    double measured = lineWidth();
    for (double scale = 0.95; measured > width && scale >= 0.5; scale -= 0.05) {
        FontDescription smaller(pango_font_description_copy(description));
        pango_font_description_set_absolute_size(smaller.get(), size * scale * PANGO_SCALE);
        pango_layout_set_font_description(layout, smaller.get());
        measured = lineWidth();
    }
    fitted.m_lines.push_back({pango_layout_get_line_readonly(layout, 0), measured});
    return fitted;
}

void PDFCanvas::drawLine(const WrappedText::Line& line, PDFFont which, double x, double top, PDFColor color) {
    cairo_t* cr = m_cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    // Pango draws a line from its baseline, so the baseline sits one ascent below the line's top.
    cairo_move_to(cr, x, top + font(which).metrics.ascent);
    pango_cairo_show_layout_line(cr, line.line);
}

void PDFCanvas::fillRect(double x, double top, double width, double height, PDFColor color) {
    cairo_t* cr = m_cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_rectangle(cr, x, top, width, height);
    cairo_fill(cr);
}

void PDFCanvas::strokeRule(double x0, double x1, double y, double lineWidth, PDFColor color) {
    cairo_t* cr = m_cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_set_line_width(cr, lineWidth);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
    cairo_stroke(cr);
}

void PDFCanvas::endPage() { cairo_show_page(m_cairo.get()); }

// The context is checked and released before the surface is finished, so all drawing is flushed.
// cairo_surface_finish writes the rest of the PDF through append, and its status then reports any
// write error. Once the data is moved out, the canvas cannot produce the document again.
std::string PDFCanvas::finish() {
    if (const auto status = cairo_status(m_cairo.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFWriterError::surfaceFailed(cairo_status_to_string(status));
    }
    m_cairo.reset();
    cairo_surface_finish(m_surface.get());
    if (const auto status = cairo_surface_status(m_surface.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFWriterError::surfaceFailed(cairo_status_to_string(status));
    }
    if (m_data.empty()) {
        throw PDFWriterError::surfaceFailed("the document is empty");
    }
    return std::move(m_data);
}

}  // namespace velto
