/*
 * Builds PDFWriterError values of each named kind, with a readable message that embeds the font
 * family or the failure reason.
 */
#include "veltocore/reports/pdf_writer_error.hpp"

namespace velto {

PDFWriterError PDFWriterError::fontUnavailable(const std::string& family) {
    return PDFWriterError(Kind::fontUnavailable, "The font " + family + " is not installed");
}

PDFWriterError PDFWriterError::surfaceFailed(const std::string& reason) {
    return PDFWriterError(Kind::surfaceFailed, "The PDF document could not be written: " + reason);
}

}  // namespace velto
