// Why a PDF document could not be written: a font the reports need is not
// installed, or the PDF surface failed. The PDF error every document of the
// project shares; immutable, safe to share between threads.
#pragma once

#include <orlim/pdf/pdf_error.hpp>

namespace velto {

using PDFWriterError = orlim::PDFError;

}  // namespace velto
