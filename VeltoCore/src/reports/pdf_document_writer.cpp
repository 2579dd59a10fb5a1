/*
 * Lays out a flowing PDF report from top to bottom on a PDFCanvas, keeping one vertical cursor,
 * m_y, that every block method advances and that beginPage resets to the top margin. Each block
 * (cover, headings, paragraphs, bullets, key-value pairs, tables, code) wraps its text through the
 * canvas and draws it line by line, starting a new page whenever the next line would cross
 * bottomLimit. beginPage closes the previous page with its footer and page number, and from page 2
 * on repeats the title as a small header. The constructor opens page 1, so blocks can be added at
 * once. finish must come last and only once, to close the final page and return the canvas output.
 */
#include "veltocore/reports/pdf_document_writer.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "pdf_canvas.hpp"
#include "veltocore/reports/pdf_writer_error.hpp"

namespace velto {

namespace {

// Margin on every side, in the canvas's page units; content runs from kMargin to width minus
// kMargin, and y grows downward from kMargin on each page.
constexpr double kMargin = 48;
// Extra gap above the bottom margin so that body text stops short of the footer; on a page 842
// high, bottomLimit is 842 - 48 - 14 = 780.
constexpr double kFooterSpace = 14;
constexpr double kHeaderTop = 26;
// The footer sits at height - 42, below bottomLimit at height - 62, so body text never reaches it.
constexpr double kFooterTop = 42;  // above the bottom edge
// The footer text is wrapped to the content width less this, which leaves the right-hand strip
// free for the page number.
constexpr double kPageNumberWidth = 60;
// Labels wrap at 142 while values start 150 in, which leaves an 8-unit gap between the two
// columns.
constexpr double kLabelWidth = 142;
constexpr double kLabelColumn = 150;
constexpr PDFColor kHeaderBand{0.94, 0.94, 0.95};
constexpr PDFColor kShadedRow{0.975, 0.975, 0.98};

// Maps a Tone to the RGB colour used for text and rules; the return after the switch covers any
// value outside the listed enumerators and matches normal.
PDFColor color(PDFDocumentWriter::Tone tone) {
    using Tone = PDFDocumentWriter::Tone;
    switch (tone) {
        case Tone::normal: return {0.10, 0.11, 0.13};
        case Tone::muted: return {0.42, 0.44, 0.48};
        case Tone::good: return {0.10, 0.50, 0.24};
        case Tone::warning: return {0.72, 0.42, 0.00};
        case Tone::bad: return {0.75, 0.15, 0.13};
        case Tone::accent: return {0.62, 0.47, 0.10};
    }
    return {0.10, 0.11, 0.13};
}

// Reports whether a line break starts at byte i of UTF-8 text and sets length to its size in
// bytes: the one-byte controls 0x0A to 0x0D (CR LF counted as one 2-byte break) and two- and
// three-byte sequences. Each longer check tests the bounds before it reads the following bytes, so
// a sequence cut off at the end is not taken as a break.
bool isLineBreak(std::string_view text, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) {
        length = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        return true;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
        length = 2;
        return true;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        length = 3;
        return true;
    }
    return false;
}

// Splits at every kind of line break; CR LF is one break.
std::vector<std::string_view> codeLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isLineBreak(text, i, length)) {
            lines.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    // The remainder after the last break is always pushed, so empty text gives one empty line and
    // a trailing break gives a final empty line; "a\r\nb" gives {"a", "b"}.
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// One row's wrapped cells in column order; lineCount is the line count of the tallest cell and
// sets the row height.
struct PDFDocumentWriter::CellLines {
    std::vector<WrappedText> cells;
    std::size_t lineCount = 0;
};

PDFDocumentWriter::PDFDocumentWriter(std::string title, std::string_view author, std::string footer,
                                     PageSize pageSize)
    : PDFDocumentWriter(std::move(title), author, std::move(footer), pageSize, Fonts{}) {}

// Creates the canvas at the page size with the title and author, then opens page 1 so the cursor
// is ready before the first block is added.
PDFDocumentWriter::PDFDocumentWriter(std::string title, std::string_view author, std::string footer,
                                     PageSize pageSize, const Fonts& fonts)
    : m_title(std::move(title)), m_footer(std::move(footer)), m_pageSize(pageSize) {
    m_canvas = std::make_unique<PDFCanvas>(pageSize.width, pageSize.height, m_title, std::string(author),
                                           fonts.sans, fonts.mono);
    beginPage();
}

PDFDocumentWriter::~PDFDocumentWriter() = default;

double PDFDocumentWriter::contentWidth() const { return m_pageSize.width - 2 * kMargin; }

double PDFDocumentWriter::bottomLimit() const { return m_pageSize.height - kMargin - kFooterSpace; }

// Page 0 means that no page is open yet, so the first call draws no footer. Later calls finish the
// current page before counting the new one, so drawFooter prints the number of the page it closes.
void PDFDocumentWriter::beginPage() {
    if (m_page > 0) {
        drawFooter();
        m_canvas->endPage();
    }
    m_page += 1;
    m_y = kMargin;
    // Only the first wrapped line of the title is drawn, at kHeaderTop inside the top margin, so a
    // long title is cut short rather than spilling into the content.
    if (m_page >= 2) {
        const WrappedText header = m_canvas->wrap(m_title, PDFFont::small, contentWidth());
        if (!header.empty()) {
            m_canvas->drawLine(header[0], PDFFont::small, kMargin, kHeaderTop, color(Tone::muted));
        }
    }
}

// Draws the footer's first wrapped line at the left and the page number flush right; it must run
// before endPage because it draws on the page that is still open.
void PDFDocumentWriter::drawFooter() {
    const double top = m_pageSize.height - kFooterTop;
    const PDFColor muted = color(Tone::muted);
    const WrappedText footer = m_canvas->wrap(m_footer, PDFFont::small, contentWidth() - kPageNumberWidth);
    if (!footer.empty()) {
        m_canvas->drawLine(footer[0], PDFFont::small, kMargin, top, muted);
    }
    const WrappedText number =
        m_canvas->wrap("Page " + std::to_string(m_page), PDFFont::small, kPageNumberWidth);
    const double lineHeight = m_canvas->metrics(PDFFont::small).lineHeight;
    // Each line of the number is shifted right by the width left over, so it ends at the right
    // margin; if the label wraps within 60 units, later lines stack below the first.
    for (std::size_t i = 0; i < number.size(); ++i) {
        const double x = kMargin + std::max(0.0, contentWidth() - number[i].width);
        m_canvas->drawLine(number[i], PDFFont::small, x, top + lineHeight * double(i), muted);
    }
}

// Wraps text to width, passing indent to wrap, and draws it from the cursor. The page test runs
// before every line, so a long paragraph may break across pages at any line.
void PDFDocumentWriter::placeLines(std::string_view text, PDFFont font, double width, double x, Tone tone,
                                   double indent) {
    const WrappedText lines = m_canvas->wrap(text, font, width, indent);
    const double lineHeight = m_canvas->metrics(font).lineHeight;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line that ends exactly at bottomLimit still fits; only a line that would cross it
        // starts a new page.
        if (m_y + lineHeight > bottomLimit()) {
            beginPage();
        }
        m_canvas->drawLine(lines[i], font, x, m_y, color(tone));
        m_y += lineHeight;
    }
}

// Counts the whole lines that fit between the cursor and bottomLimit after reserving extra, but
// never fewer than one, so a caller drawing slices always moves forward. Example: limit 780, m_y
// 700, extra 2 and line height 12 give floor(78 / 12) = 6.
std::size_t PDFDocumentWriter::linesThatFit(double lineHeight, double extra) const {
    const double room = bottomLimit() - m_y - extra;
    return room < lineHeight ? 1 : static_cast<std::size_t>(std::floor(room / lineHeight));
}

// Stacks the title, subtitle and optional note with small fixed gaps, then closes the cover with
// an accent rule 1.2 thick across the content width.
void PDFDocumentWriter::cover(std::string_view title, std::string_view subtitle,
                              const std::optional<std::string>& note) {
    placeLines(title, PDFFont::coverTitle, contentWidth(), kMargin, Tone::normal);
    m_y += 2;
    placeLines(subtitle, PDFFont::coverSubtitle, contentWidth(), kMargin, Tone::muted);
    if (note) {
        m_y += 4;
        placeLines(*note, PDFFont::body, contentWidth(), kMargin, Tone::accent);
    }
    m_y += 6;
    m_canvas->strokeRule(kMargin, kMargin + contentWidth(), m_y, 1.2, color(Tone::accent));
    m_y += 10;
}

// Starts a new page when less than 90 units remain, unless the cursor is already at the top
// margin, where a break would only leave a blank page.
void PDFDocumentWriter::heading(std::string_view text) {
    // Never left at the foot of a page with no room for what follows it.
    if (m_y + 90 > bottomLimit() && m_y > kMargin) {
        beginPage();
    }
    m_y += 10;
    placeLines(text, PDFFont::heading, contentWidth(), kMargin, Tone::normal);
    m_y += 2;
    m_canvas->strokeRule(kMargin, kMargin + contentWidth(), m_y, 0.4, color(Tone::muted));
    m_y += 6;
}

void PDFDocumentWriter::subheading(std::string_view text, Tone tone) {
    // Same keep-with-next test as heading, with a smaller reserve of 60.
    if (m_y + 60 > bottomLimit() && m_y > kMargin) {
        beginPage();
    }
    m_y += 4;
    placeLines(text, PDFFont::subheading, contentWidth(), kMargin, tone);
    m_y += 3;
}

void PDFDocumentWriter::paragraph(std::string_view text, Tone tone, bool small) {
    placeLines(text, small ? PDFFont::small : PDFFont::body, contentWidth(), kMargin, tone);
    m_y += 5;
}

// Draws at most limit items, each wrapped 6 narrower than the content with a 10-unit continuation
// indent. The first line, which carries the bullet, starts at +6; later lines start at +16 so they
// sit under the text.
void PDFDocumentWriter::bullets(const std::vector<std::string>& items, Tone tone, std::size_t limit) {
    const std::size_t shown = std::min(limit, items.size());
    const double lineHeight = m_canvas->metrics(PDFFont::body).lineHeight;
    for (std::size_t item = 0; item < shown; ++item) {
        const WrappedText lines =
            m_canvas->wrap("\u2022  " + items[item], PDFFont::body, contentWidth() - 6, 10);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (m_y + lineHeight > bottomLimit()) {
                beginPage();
            }
            m_canvas->drawLine(lines[i], PDFFont::body, i == 0 ? kMargin + 6 : kMargin + 16, m_y, color(tone));
            m_y += lineHeight;
        }
        // One unit of space between items.
        m_y += 1;
    }
    // Items past the limit become one muted line: 85 items with a limit of 80 end with "… and 5
    // more".
    if (items.size() > shown) {
        placeLines("\u2026 and " + std::to_string(items.size() - shown) + " more", PDFFont::small,
                   contentWidth() - 16, kMargin + 16, Tone::muted);
    }
    m_y += 4;
}

// Finds each label's tone by its exact text; labels not in tones are drawn normal, and repeated
// labels share one tone.
void PDFDocumentWriter::keyValues(const std::vector<std::pair<std::string, std::string>>& pairs,
                                  const std::map<std::string, Tone>& tones) {
    for (const auto& [label, value] : pairs) {
        const auto tone = tones.find(label);
        keyValue(label, value, tone == tones.end() ? Tone::normal : tone->second);
    }
    m_y += 6;
}

// Lays out one label-value pair in two columns; an empty value is shown as an em dash, so the row
// is never blank.
void PDFDocumentWriter::keyValue(const std::string& label, const std::string& value, Tone tone) {
    const WrappedText labelLines = m_canvas->wrap(label, PDFFont::bold, kLabelWidth);
    const WrappedText valueLines =
        m_canvas->wrap(value.empty() ? "\u2014" : value, PDFFont::body, contentWidth() - kLabelColumn);
    const double lineHeight = m_canvas->metrics(PDFFont::body).lineHeight;
    const double labelHeight = m_canvas->metrics(PDFFont::bold).lineHeight;
    // The row count is that of the taller column, so a 3-line label beside a 1-line value takes 3
    // rows.
    const std::size_t count = std::max(labelLines.size(), valueLines.size());
    const double height = lineHeight * double(count) + 2;

    // A pair is kept on one page unless it is taller than a page; then it
    // goes on line by line rather than run over the footer.
    const bool tallerThanPage = height > bottomLimit() - kMargin;
    // Breaks the page when the pair does not fit. A pair taller than a page breaks only when not
    // even one line fits, so it starts where the cursor is and continues onto later pages.
    if (m_y + height > bottomLimit() && (!tallerThanPage || m_y + lineHeight + 2 > bottomLimit())) {
        beginPage();
    }
    // Draws the pair in slices of as many rows as fit; every slice after the first begins a new
    // page, and each slice ends with a 2-unit gap.
    for (std::size_t start = 0; start < count;) {
        if (start > 0) {
            beginPage();
        }
        const std::size_t n = std::min(count - start, linesThatFit(lineHeight, 2));
        for (std::size_t i = start; i < start + n; ++i) {
            const double row = double(i - start);
            if (i < labelLines.size()) {
                // Label rows are spaced by the bold line height while value rows and the cursor
                // advance use the body line height.
                m_canvas->drawLine(labelLines[i], PDFFont::bold, kMargin, m_y + labelHeight * row,
                                   color(Tone::muted));
            }
            if (i < valueLines.size()) {
                m_canvas->drawLine(valueLines[i], PDFFont::body, kMargin + kLabelColumn, m_y + lineHeight * row,
                                   color(tone));
            }
        }
        m_y += lineHeight * double(n) + 2;
        start += n;
    }
}

// Shares the content width among the columns by weight: weights 2, 1 and 1 on a width of 500 give
// 250, 125 and 125. An empty column list draws nothing.
void PDFDocumentWriter::table(const std::vector<Column>& columns, const std::vector<Row>& rows,
                              std::size_t maxCellLines) {
    if (columns.empty()) {
        return;
    }
    double totalWeight = 0;
    for (const auto& column : columns) {
        totalWeight += column.weight;
    }
    std::vector<double> widths;
    widths.reserve(columns.size());
    for (const auto& column : columns) {
        widths.push_back(contentWidth() * column.weight / totalWeight);
    }
    // Room for the header and about two rows.
    if (m_y + m_canvas->metrics(PDFFont::smallBold).lineHeight * 3 + 10 > bottomLimit() && m_y > kMargin) {
        beginPage();
    }
    // The header is drawn here once; tableRow draws it again after each page break it causes.
    tableHeader(columns, widths);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Clamped to at least 1 because tableRow keeps maxCellLines - 1 lines before it appends
        // the ellipsis.
        tableRow(columns, widths, rows[i], i, std::max<std::size_t>(1, maxCellLines));
    }
    m_y += 8;
}

// Fills a shaded band one smallBold line plus 6 tall and draws each title inset 4 from its
// column's left edge; right-aligned titles are pushed to end 4 short of the column's right edge.
void PDFDocumentWriter::tableHeader(const std::vector<Column>& columns, const std::vector<double>& widths) {
    const double band = m_canvas->metrics(PDFFont::smallBold).lineHeight + 6;
    m_canvas->fillRect(kMargin, m_y, contentWidth(), band, kHeaderBand);
    double x = kMargin;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // One line, set smaller when it does not fit: a wrapped title would lose its end.
        const WrappedText title = m_canvas->fitted(columns[c].title, PDFFont::smallBold, widths[c] - 8);
        if (!title.empty()) {
            const double shift = columns[c].alignRight ? std::max(0.0, widths[c] - 8 - title[0].width) : 0;
            m_canvas->drawLine(title[0], PDFFont::smallBold, x + 4 + shift, m_y + 3, color(Tone::muted));
        }
        x += widths[c];
    }
    m_y += band;
}

// Wraps each cell to its column width less 8 of padding; a row with fewer cells than columns gets
// empty text for the missing ones.
void PDFDocumentWriter::tableRow(const std::vector<Column>& columns, const std::vector<double>& widths,
                                 const Row& row, std::size_t index, std::size_t maxCellLines) {
    static const std::string kEmpty;
    CellLines cells;
    cells.cells.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        WrappedText lines = m_canvas->wrap(c < row.cells.size() ? row.cells[c] : kEmpty, PDFFont::small,
                                           widths[c] - 8);
        // A longer cell keeps maxCellLines - 1 lines and an ellipsis line: with a limit of 3, a
        // 7-line cell shows 2 lines and then "…".
        if (lines.size() > maxCellLines) {
            lines.truncate(maxCellLines - 1);
            lines.append(m_canvas->wrap("\u2026", PDFFont::small, 40));
        }
        cells.lineCount = std::max(cells.lineCount, lines.size());
        cells.cells.push_back(std::move(lines));
    }
    const double lineHeight = m_canvas->metrics(PDFFont::small).lineHeight;
    const double height = lineHeight * double(cells.lineCount) + 5;

    // As with key-value pairs: whole on one page unless taller than a page.
    const bool tallerThanPage = height > bottomLimit() - kMargin;
    // Same fit rule as keyValue, but each page break here also repeats the table header.
    if (m_y + height > bottomLimit() && (!tallerThanPage || m_y + lineHeight + 5 > bottomLimit())) {
        beginPage();
        tableHeader(columns, widths);
    }
    for (std::size_t start = 0; start < cells.lineCount;) {
        if (start > 0) {
            beginPage();
            tableHeader(columns, widths);
        }
        const std::size_t n = std::min(cells.lineCount - start, linesThatFit(lineHeight, 5));
        const double sliceHeight = lineHeight * double(n) + 5;
        // Odd-indexed rows are shaded, and each slice of a split row is shaded on its own so that
        // the band follows the row across pages.
        if (index % 2 == 1) {
            m_canvas->fillRect(kMargin, m_y, contentWidth(), sliceHeight, kShadedRow);
        }
        double x = kMargin;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto tone = row.tones.find(c);
            const PDFColor ink = color(tone == row.tones.end() ? Tone::normal : tone->second);
            const WrappedText& lines = cells.cells[c];
            // A shorter cell stops at its own line count, so a slice may draw nothing in some
            // columns.
            for (std::size_t i = start; i < std::min(start + n, lines.size()); ++i) {
                const double shift = columns[c].alignRight ? std::max(0.0, widths[c] - 8 - lines[i].width) : 0;
                m_canvas->drawLine(lines[i], PDFFont::small, x + 4 + shift,
                                   m_y + 2.5 + lineHeight * double(i - start), ink);
            }
            x += widths[c];
        }
        m_y += sliceHeight;
        start += n;
    }
}

// Keeps at most maxLines source lines, joins them with LF and adds a count of the lines dropped:
// 120 lines with maxLines 100 end with "… 20 more lines in the backup". The result is set in mono,
// indented 8.
void PDFDocumentWriter::code(std::string_view text, std::size_t maxLines) {
    std::vector<std::string_view> lines = codeLines(text);
    std::string joined;
    const std::size_t kept = std::min(lines.size(), maxLines);
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0) {
            joined.push_back('\n');
        }
        joined.append(lines[i]);
    }
    if (lines.size() > kept) {
        // With maxLines 0 only the count line is written, with no break before it.
        if (kept > 0) {
            joined.push_back('\n');
        }
        joined.append("\u2026 " + std::to_string(lines.size() - kept) + " more lines in the backup");
    }
    placeLines(joined, PDFFont::mono, contentWidth() - 8, kMargin + 8, Tone::normal);
    m_y += 5;
}

void PDFDocumentWriter::spacer(double height) { m_y += height; }

// Closes the last page with its footer and returns the canvas output; a second call throws
// logic_error instead of ending a page again.
std::string PDFDocumentWriter::finish() {
    if (m_finished) {
        throw std::logic_error("PDFDocumentWriter::finish called twice");
    }
    m_finished = true;
    drawFooter();
    m_canvas->endPage();
    return m_canvas->finish();
}

}  // namespace velto
