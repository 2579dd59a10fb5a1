// The small page-layout engine behind the reports: blocks written top to
// bottom (cover, headings, paragraphs, bullets, key-value lists, tables, code)
// are wrapped to the page width and broken into pages with a running header
// and a numbered footer; the finished PDF is returned as bytes in memory.
// One writer per document, used from one thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

class PDFCanvas;
enum class PDFFont;

class PDFDocumentWriter {
public:
    enum class Tone { normal, muted, good, warning, bad, accent };

    struct Column {
        std::string title;
        double weight = 1;  // share of the content width; positive
        bool alignRight = false;
    };

    struct Row {
        std::vector<std::string> cells;  // one per column from the left
        std::map<std::size_t, Tone> tones;  // by column index; normal when absent
    };

    struct PageSize {
        double width = 0;
        double height = 0;
    };
    static constexpr PageSize kA4{595.28, 841.89};

    // Font families; a family that fontconfig cannot give us is an error, never
    // a silent substitute.
    struct Fonts {
        std::string sans = "DejaVu Sans";
        std::string mono = "DejaVu Sans Mono";
    };

    // Opens the document with its information (title, author, creator "Velto")
    // and begins page 1. Throws PDFWriterError when a font is missing or the
    // PDF surface cannot be made.
    PDFDocumentWriter(std::string title, std::string_view author, std::string footer,
                      PageSize pageSize = kA4);
    PDFDocumentWriter(std::string title, std::string_view author, std::string footer, PageSize pageSize,
                      const Fonts& fonts);
    ~PDFDocumentWriter();
    PDFDocumentWriter(const PDFDocumentWriter&) = delete;
    PDFDocumentWriter& operator=(const PDFDocumentWriter&) = delete;

    // Blocks never fail on their text: anything is wrapped and paged. All text
    // is plain text.
    void cover(std::string_view title, std::string_view subtitle, const std::optional<std::string>& note = {});
    void heading(std::string_view text);
    void subheading(std::string_view text, Tone tone = Tone::normal);
    void paragraph(std::string_view text, Tone tone = Tone::normal, bool small = false);
    // At most `limit` items, then "… and <n> more".
    void bullets(const std::vector<std::string>& items, Tone tone, std::size_t limit);
    // Values tinted by their label's tone; an empty value shows "—".
    void keyValues(const std::vector<std::pair<std::string, std::string>>& pairs,
                   const std::map<std::string, Tone>& tones = {});
    // A cell longer than `maxCellLines` (at least 1) ends in "…".
    void table(const std::vector<Column>& columns, const std::vector<Row>& rows, std::size_t maxCellLines);
    // At most `maxLines` lines, then "… <n> more lines in the backup".
    void code(std::string_view text, std::size_t maxLines);
    // Moves the cursor down; never begins a page.
    void spacer(double height);

    // Ends the last page and the document and returns the PDF. Called once;
    // nothing is drawn after it. Throws PDFWriterError when the surface failed
    // at any point, so a damaged document is never handed out.
    std::string finish();

    // The cursor: distance from the top of the page to the next line.
    double cursorForTesting() const { return m_y; }

private:
    struct CellLines;

    double contentWidth() const;
    double bottomLimit() const;
    void beginPage();
    void drawFooter();
    void placeLines(std::string_view text, PDFFont font, double width, double x, Tone tone, double indent = 0);
    void keyValue(const std::string& label, const std::string& value, Tone tone);
    void tableHeader(const std::vector<Column>& columns, const std::vector<double>& widths);
    void tableRow(const std::vector<Column>& columns, const std::vector<double>& widths, const Row& row,
                  std::size_t index, std::size_t maxCellLines);
    std::size_t linesThatFit(double lineHeight, double extra) const;

    std::string m_title;
    std::string m_footer;
    PageSize m_pageSize;
    std::unique_ptr<PDFCanvas> m_canvas;
    double m_y = 0;
    int m_page = 0;
    bool m_finished = false;
};

}  // namespace velto
