// Why a PDF document could not be made: a font it needs is not installed, or
// the PDF surface failed. Carries its case and the message the user sees.
// Immutable; safe to share between threads.
#pragma once

#include <stdexcept>
#include <string>

namespace orlim {

class PDFError : public std::runtime_error {
public:
    enum class Kind { fontUnavailable, surfaceFailed };

    // "The font <family> is not installed".
    static PDFError fontUnavailable(const std::string& family);
    // "The PDF document could not be written: <reason>".
    static PDFError surfaceFailed(const std::string& reason);

    Kind kind() const { return m_kind; }

private:
    PDFError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}

    Kind m_kind;
};

}  // namespace orlim
