/*
 * Builds a PDFError of each shown kind, joining a fixed sentence with the given font family or
 * failure reason.
 */
#include "orlim/pdf/pdf_error.hpp"

namespace orlim {

PDFError PDFError::fontUnavailable(const std::string& family) {
    return PDFError(Kind::fontUnavailable, "The font " + family + " is not installed");
}

PDFError PDFError::surfaceFailed(const std::string& reason) {
    return PDFError(Kind::surfaceFailed, "The PDF document could not be written: " + reason);
}

}  // namespace orlim
