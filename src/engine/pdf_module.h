// The PDF reader (poppler) is a module of its own, opened on the first PDF
// attachment, so only a process that reads a PDF loads poppler. Its one entry:
#pragma once

#include "core/error.h"

#include <cstddef>
#include <string>

namespace kestrune::engine {

inline constexpr const char* kPdfModule = "libkestrune-pdf.so";
inline constexpr const char* kPdfEntry = "kestrune_pdf_text";

// Writes the text of the PDF in `bytes` to `out`: the pages in order, a line
// feed after a page whose text does not end with one; "the file is not a
// readable PDF", "the PDF is encrypted" or "the PDF is too large" otherwise.
// Never throws.
using PdfTextEntry = void(const char* bytes, std::size_t size, Result<std::string>* out);

}  // namespace kestrune::engine
