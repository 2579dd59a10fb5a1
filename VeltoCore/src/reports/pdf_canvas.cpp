#include "pdf_canvas.hpp"

namespace velto {

namespace {

constexpr double kLineSpacing = 1.18;

// In the order of PDFFont.
std::vector<orlim::PDFCanvas::FontSpec> reportFonts(const std::string& sans, const std::string& mono) {
    return {
        {sans, false, 9.5}, {sans, false, 8}, {sans, true, 9.5}, {sans, true, 8},   {mono, false, 7.5},
        {sans, true, 22},   {sans, false, 12}, {sans, true, 13},  {sans, true, 10.5},
    };
}

}  // namespace

PDFCanvas::PDFCanvas(double width, double height, const std::string& title, const std::string& author,
                     const std::string& sansFamily, const std::string& monoFamily)
    : m_canvas(width, height, orlim::PDFCanvas::DocumentInfo{title, author, std::string("Velto")},
               reportFonts(sansFamily, monoFamily)) {
    for (auto font = orlim::PDFCanvas::FontId{0}; font <= id(PDFFont::subheading); ++font) {
        const auto& metrics = m_canvas.metrics(font);
        m_metrics.push_back({metrics.ascent, metrics.naturalHeight * kLineSpacing});
    }
}

}  // namespace velto
