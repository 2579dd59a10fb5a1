/*
 * Shortens a PDFTextLines in place, or moves another's lines onto its end.
 */
#include "orlim/pdf/pdf_text_lines.hpp"

namespace orlim {

// A count at or past the current size changes nothing.
void PDFTextLines::truncate(std::size_t count) {
    if (count < m_lines.size()) {
        m_lines.resize(count);
    }
}

void PDFTextLines::append(PDFTextLines&& other) {
    m_lines.insert(m_lines.end(), std::make_move_iterator(other.m_lines.begin()),
                   std::make_move_iterator(other.m_lines.end()));
    // The moved-from lines are cleared, so other ends up empty.
    other.m_lines.clear();
}

}  // namespace orlim
