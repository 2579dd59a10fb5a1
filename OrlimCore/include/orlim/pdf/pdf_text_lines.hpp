// Lines of plain text laid out by a PDFCanvas for one font, ready to draw.
// Each line keeps what it needs alive, so lines may outlive the PDFTextLines
// they came from (not the canvas). A value; use from one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace orlim {

// The laid-out glyphs of one line; defined where the canvas lays text out.
struct PDFLayoutLine;

class PDFTextLines {
public:
    struct Line {
        std::shared_ptr<const PDFLayoutLine> layout;
        double width = 0;  // logical width in points
    };

    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    const Line& operator[](std::size_t index) const { return m_lines[index]; }

    // Keeps the first `count` lines.
    void truncate(std::size_t count);
    // Takes over the other's lines after these.
    void append(PDFTextLines&& other);

private:
    friend class PDFCanvas;
    std::vector<Line> m_lines;
};

}  // namespace orlim
