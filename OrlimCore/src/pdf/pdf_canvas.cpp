/*
 * Draws text, filled rectangles and rules into a PDF held in memory, with cairo for the page
 * surface and pango for shaping and line breaking. The constructor creates the surface, the
 * drawing context and a pango context with hinting and glyph rounding off, then loads every
 * requested font, refusing any that fontconfig replaced with another family. wrap and fitted
 * return lines that carry their own pango layouts for drawLine, while textWidth, fittingLength and
 * drawText share a bounded cache of single-line layouts. finish releases the cairo context and
 * hands over the bytes, so it has to be the last call.
 */
#include "orlim/pdf/pdf_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include "orlim/pdf/pdf_error.hpp"

namespace orlim {

// A line keeps its layout alive: pango owns the line through the layout.
struct PDFLayoutLine {
    // Shared by every line of one paragraph layout; the raw line pointer stays valid only while
    // this reference keeps that layout.
    std::shared_ptr<PangoLayout> layout;
    PangoLayoutLine* line = nullptr;
};

namespace {

// Floor in points for wrap widths, so an indent larger than the width still leaves pango a
// positive width.
constexpr double kMinimumWidth = 20;
// Counts entries across the caches of all fonts together, not per font.
constexpr std::size_t kLineCacheSize = 4096;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Turns a release function into a unique_ptr deleter, one type per function.
template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* object) const { Release(object); }
};

// Pango wants valid UTF-8 without NUL; anything else becomes U+FFFD.
void appendValid(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* stop = p + text.size();
    while (p < stop) {
        const gchar* end = nullptr;
        // On failure end points at the first byte rejected; the valid prefix is kept, one U+FFFD
        // added, and scanning resumes one byte later, so a truncated two-byte start followed by
        // its lone continuation byte yields two replacements.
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

// True only for printable ASCII (0x20 to 0x7E), which singleLine would return unchanged, so the
// text itself serves as the cache key.
bool needsNoChange(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

// Pango measures in 1/PANGO_SCALE of a point, rounded to the nearest unit: with the usual scale of
// 1024, 10.5 points is 10752.
int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

}  // namespace

// Holds the output buffer, the cairo and pango objects, the loaded fonts and the single-line
// cache.
struct PDFCanvas::Impl {
    struct Font {
        std::unique_ptr<PangoFontDescription, Releaser<pango_font_description_free>> description;
        Metrics metrics;
    };

    // A single line shaped once, for both its width and its drawing.
    struct ShapedLine {
        std::unique_ptr<PangoLayout, Releaser<g_object_unref>> layout;
        double width = 0;
    };

    // Declared first: the surface writes into it until it is destroyed.
    std::string data;
    // Members are destroyed in reverse order, context, cairo and surface before data, so anything
    // the surface flushes while being destroyed still has its buffer.
    std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>> surface;
    std::unique_ptr<cairo_t, Releaser<cairo_destroy>> cairo;
    std::unique_ptr<PangoContext, Releaser<g_object_unref>> context;
    std::vector<Font> fonts;
    std::unique_ptr<PangoAttrList, Releaser<pango_attr_list_unref>> noHyphens;
    // Single lines by font and text. Bounded: when full it starts afresh, so
    // repeated texts stay shaped while a stream of unique ones passes through.
    std::vector<std::unordered_map<std::string, ShapedLine>> lines;
    std::size_t lineCount = 0;

    // cairo's write callback, with the output string as closure. An exception must not cross into
    // cairo, so a failed append becomes CAIRO_STATUS_WRITE_ERROR, which later shows up as the
    // surface status that finish checks.
    static cairo_status_t append(void* closure, const unsigned char* bytes, unsigned int length) {
        try {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        } catch (...) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    // Sets the size as an absolute size, in points scaled to pango units, then loads the font to
    // learn its real family and metrics.
    Font loadFont(const FontSpec& spec) const {
        Font font;
        font.description.reset(pango_font_description_new());
        pango_font_description_set_family(font.description.get(), spec.family.c_str());
        pango_font_description_set_weight(font.description.get(), spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(font.description.get(), spec.size * PANGO_SCALE);

        // fontconfig substitutes silently; a document set in some other face
        // is a missing font as far as we are concerned.
        PangoFont* loaded = pango_context_load_font(context.get(), font.description.get());
        if (loaded == nullptr) {
            throw PDFError::fontUnavailable(spec.family);
        }
        PangoFontDescription* actual = pango_font_describe(loaded);
        const char* actualFamily = pango_font_description_get_family(actual);
        // The family pango actually loaded is compared case-insensitively, ASCII only, with the
        // one requested.
        const bool matches = actualFamily != nullptr && g_ascii_strcasecmp(actualFamily, spec.family.c_str()) == 0;
        pango_font_description_free(actual);
        if (!matches) {
            g_object_unref(loaded);
            throw PDFError::fontUnavailable(spec.family);
        }
        PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
        const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
        const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
        const double height = pango_font_metrics_get_height(metrics) / double(PANGO_SCALE);
        pango_font_metrics_unref(metrics);
        g_object_unref(loaded);
        // Leading is whatever the line height adds beyond ascent plus descent, never negative.
        // Example: ascent 9, descent 3, height 14 give leading 2 and a line height of 14; a height
        // of 11 gives leading 0 and line height 12.
        const double leading = std::max(0.0, height - ascent - descent);
        font.metrics = Metrics{ascent, ascent + descent + leading};

        return font;
    }

    // Every lookup by id passes through here, so an unknown id throws out_of_range instead of
    // indexing past the vector.
    const Font& font(FontId id) const {
        if (id >= fonts.size()) {
            throw std::out_of_range("PDFCanvas: no font " + std::to_string(id));
        }
        return fonts[id];
    }

    // The cleaned text is both the key and what is shaped, so raw texts that clean to the same
    // string share an entry. A miss on a full cache clears every font's map first, so a returned
    // reference lasts only until some later miss clears them; unordered_map keeps references
    // across rehashing but not across clear.
    const ShapedLine& shapedLine(std::string_view text, FontId id) {
        // Called before lines[id] so an unknown id throws before the cache vector is indexed.
        const PangoFontDescription* description = font(id).description.get();
        std::string key = needsNoChange(text) ? std::string(text) : singleLine(text);
        auto& cache = lines[id];
        if (const auto found = cache.find(key); found != cache.end()) {
            return found->second;
        }
        if (lineCount >= kLineCacheSize) {
            for (auto& each : lines) each.clear();
            lineCount = 0;
        }
        ShapedLine shaped;
        shaped.layout.reset(pango_layout_new(context.get()));
        pango_layout_set_font_description(shaped.layout.get(), description);
        pango_layout_set_text(shaped.layout.get(), key.data(), static_cast<int>(key.size()));
        PangoRectangle logical{};
        pango_layout_line_get_extents(pango_layout_get_line_readonly(shaped.layout.get(), 0), nullptr, &logical);
        shaped.width = logical.width / double(PANGO_SCALE);
        ++lineCount;
        return cache.emplace(std::move(key), std::move(shaped)).first->second;
    }
};

PDFCanvas::PDFCanvas(double width, double height, const DocumentInfo& info, const std::vector<FontSpec>& fonts)
    : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    // The negated form also rejects NaN, which fails every comparison.
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) {
        throw PDFError::surfaceFailed("invalid page size");
    }
    // Page width and height are in points; every byte the surface emits goes to d.data through
    // append.
    d.surface.reset(cairo_pdf_surface_create_for_stream(&Impl::append, &d.data, width, height));
    if (const auto status = cairo_surface_status(d.surface.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFError::surfaceFailed(cairo_status_to_string(status));
    }
    // Absent fields are left unset; present ones pass through appendValid so cairo gets valid
    // UTF-8.
    const auto setMetadata = [&](cairo_pdf_metadata_t field, const std::optional<std::string>& value) {
        if (value) {
            std::string valid;
            appendValid(valid, *value);
            cairo_pdf_surface_set_metadata(d.surface.get(), field, valid.c_str());
        }
    };
    setMetadata(CAIRO_PDF_METADATA_TITLE, info.title);
    setMetadata(CAIRO_PDF_METADATA_AUTHOR, info.author);
    setMetadata(CAIRO_PDF_METADATA_CREATOR, info.creator);

    d.cairo.reset(cairo_create(d.surface.get()));
    if (const auto status = cairo_status(d.cairo.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFError::surfaceFailed(cairo_status_to_string(status));
    }
    d.context.reset(pango_cairo_create_context(d.cairo.get()));
    // 72 dots per inch makes one font point one cairo unit, so sizes and measured widths are in
    // page points.
    pango_cairo_context_set_resolution(d.context.get(), 72);
    // Unrounded glyph positions and unhinted metrics keep widths as exact fractions rather than
    // snapped to whole units.
    pango_context_set_round_glyph_positions(d.context.get(), FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(d.context.get(), options);
    // pango keeps its own copy of the options, so this copy can go.
    cairo_font_options_destroy(options);

    // A word broken to fit keeps its text: no hyphen is added at the break.
    d.noHyphens.reset(pango_attr_list_new());
    pango_attr_list_insert(d.noHyphens.get(), pango_attr_insert_hyphens_new(FALSE));

    d.fonts.reserve(fonts.size());
    for (const auto& spec : fonts) {
        d.fonts.push_back(d.loadFont(spec));
    }
    // One cache map per font, indexed by FontId like fonts.
    d.lines.resize(d.fonts.size());
}

PDFCanvas::~PDFCanvas() = default;

const PDFCanvas::Metrics& PDFCanvas::metrics(FontId font) const { return m_impl->font(font).metrics; }

// Each paragraph between line feeds gets its own layout. Only the first line of the whole text
// gets the full width; every later line, in the first paragraph or after it, gets width minus
// indent. Example: width 200, indent 30 give a first line of 200 points and 170 for all others;
// width 40, indent 30 give 40 and then the 20-point floor.
PDFTextLines PDFCanvas::wrap(std::string_view text, FontId font, double width, double indent) const {
    const std::string clean = normalised(text);
    const double firstWidth = std::max(width, kMinimumWidth);
    const double laterWidth = std::max(width - indent, kMinimumWidth);
    const PangoFontDescription* description = m_impl->font(font).description.get();

    PDFTextLines wrapped;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        // With no further line feed, find gives npos and min turns it into the end of the text; a
        // trailing line feed therefore yields one last empty paragraph.
        const std::size_t end = std::min(clean.find('\n', start), clean.size());
        std::string_view paragraph(clean.data() + start, end - start);
        if (paragraph.empty()) {
            // An empty paragraph becomes one space so a blank line still produces a line.
            paragraph = " ";
        }
        // Shared so every line taken from this layout keeps it alive after the loop ends.
        std::shared_ptr<PangoLayout> layout(pango_layout_new(m_impl->context.get()), g_object_unref);
        pango_layout_set_font_description(layout.get(), description);
        // Word breaks first, else grapheme cluster breaks: a character and
        // its marks are never parted.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_attributes(layout.get(), m_impl->noHyphens.get());
        if (first) {
            pango_layout_set_width(layout.get(), pangoUnits(firstWidth));
            // A negative indent is a hanging indent: the first line keeps firstWidth and the
            // layout's later lines lose firstWidth minus laterWidth, which is exactly laterWidth.
            pango_layout_set_indent(layout.get(), -pangoUnits(firstWidth - laterWidth));
        } else {
            pango_layout_set_width(layout.get(), pangoUnits(laterWidth));
        }
        pango_layout_set_text(layout.get(), paragraph.data(), static_cast<int>(paragraph.size()));
        for (GSList* item = pango_layout_get_lines_readonly(layout.get()); item != nullptr; item = item->next) {
            auto* line = static_cast<PangoLayoutLine*>(item->data);
            PangoRectangle logical{};
            pango_layout_line_get_extents(line, nullptr, &logical);
            wrapped.m_lines.push_back({std::make_shared<const PDFLayoutLine>(PDFLayoutLine{layout, line}),
                                       logical.width / double(PANGO_SCALE)});
        }
        first = false;
        if (end >= clean.size()) {
            break;
        }
        start = end + 1;
    }
    return wrapped;
}

PDFTextLines PDFCanvas::fitted(std::string_view text, FontId font, double width) const {
    std::string clean = normalised(text);
    clean = clean.substr(0, clean.find('\n'));
    if (clean.empty()) {
        clean = " ";
    }
    const PangoFontDescription* description = m_impl->font(font).description.get();
    // The size loadFont set, read back from pango units into points.
    const double size = pango_font_description_get_size(description) / double(PANGO_SCALE);

    std::shared_ptr<PangoLayout> layout(pango_layout_new(m_impl->context.get()), g_object_unref);
    pango_layout_set_attributes(layout.get(), m_impl->noHyphens.get());
    pango_layout_set_text(layout.get(), clean.data(), static_cast<int>(clean.size()));
    pango_layout_set_font_description(layout.get(), description);
    const auto lineWidth = [&] {
        PangoRectangle logical{};
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), 0), nullptr, &logical);
        return logical.width / double(PANGO_SCALE);
    };
    double measured = lineWidth();
    for (double scale = 0.95; measured > width && scale >= 0.5; scale -= 0.05) {
        std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> smaller(
            pango_font_description_copy(description), pango_font_description_free);
        pango_font_description_set_absolute_size(smaller.get(), size * scale * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), smaller.get());
        measured = lineWidth();
    }
    PDFTextLines result;
    result.m_lines.push_back(
        {std::make_shared<const PDFLayoutLine>(PDFLayoutLine{layout, pango_layout_get_line_readonly(layout.get(), 0)}),
         measured});
    return result;
}

// Validates first, then turns every C0 control, DEL, C1 control (two bytes) and the line and
// paragraph separators (three bytes) into one space each, so the result cannot break into several
// lines; "a\tb" becomes "a b". Validation guarantees 0xC2 and 0xE2 start complete sequences.
std::string PDFCanvas::singleLine(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    appendValid(valid, text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 || c == 0x7F) {
            out.push_back(' ');
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out.push_back(' ');  // U+0080 to U+009F, NEL among them
            ++i;
        } else if (c == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(valid[i + 2]) == 0xA9)) {
            out.push_back(' ');  // line and paragraph separators
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

double PDFCanvas::textWidth(std::string_view text, FontId font) { return m_impl->shapedLine(text, font).width; }

// Answers in bytes of the cleaned text, which can differ from the input where replacements changed
// its length. Text that fits returns its whole length; otherwise x_to_index gives the byte offset
// of the character under the edge, and trailing is ignored so that character is left out.
std::size_t PDFCanvas::fittingLength(std::string_view text, FontId font, double width) {
    const Impl::ShapedLine& shaped = m_impl->shapedLine(text, font);
    if (shaped.width <= width) {
        return std::strlen(pango_layout_get_text(shaped.layout.get()));
    }
    if (width <= 0) {
        return 0;
    }
    int index = 0;
    int trailing = 0;
    pango_layout_line_x_to_index(pango_layout_get_line_readonly(shaped.layout.get(), 0), pangoUnits(width), &index,
                                 &trailing);
    return static_cast<std::size_t>(std::max(0, index));
}

// The baseline is top plus the ascent of the font passed here, not of the font the line was shaped
// with.
void PDFCanvas::drawLine(const PDFTextLines::Line& line, FontId font, double x, double top, Color color) {
    cairo_t* cr = m_impl->cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_move_to(cr, x, top + m_impl->font(font).metrics.ascent);
    pango_cairo_show_layout_line(cr, line.layout->line);
}

// Positioned by its baseline, unlike drawLine, which takes the top of the line.
void PDFCanvas::drawText(std::string_view text, FontId font, double x, double baseline, Color color) {
    PangoLayout* layout = m_impl->shapedLine(text, font).layout.get();
    cairo_t* cr = m_impl->cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
}

void PDFCanvas::fillRect(double x, double top, double width, double height, Color color) {
    cairo_t* cr = m_impl->cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_rectangle(cr, x, top, width, height);
    cairo_fill(cr);
}

// cairo strokes the rule centred on y, half of lineWidth on each side.
void PDFCanvas::strokeRule(double x0, double x1, double y, double lineWidth, Color color) {
    cairo_t* cr = m_impl->cairo.get();
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_set_line_width(cr, lineWidth);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
    cairo_stroke(cr);
}

// Emits the current page; later drawing goes onto a new one.
void PDFCanvas::endPage() { cairo_show_page(m_impl->cairo.get()); }

// Drawing errors are checked on the context first. Resetting it drops the context's hold on the
// surface, and cairo_surface_finish then writes the rest of the PDF through append, so write
// errors only show in the status read after it. A second call throws because the context is
// already gone.
std::string PDFCanvas::finish() {
    Impl& d = *m_impl;
    if (!d.cairo) {
        throw PDFError::surfaceFailed("the document is already finished");
    }
    if (const auto status = cairo_status(d.cairo.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFError::surfaceFailed(cairo_status_to_string(status));
    }
    d.cairo.reset();
    cairo_surface_finish(d.surface.get());
    if (const auto status = cairo_surface_status(d.surface.get()); status != CAIRO_STATUS_SUCCESS) {
        throw PDFError::surfaceFailed(cairo_status_to_string(status));
    }
    if (d.data.empty()) {
        throw PDFError::surfaceFailed("the document is empty");
    }
    return std::move(d.data);
}

}  // namespace orlim
