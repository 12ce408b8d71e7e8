// The Word reader (libzip, pugixml) is a module of its own, opened on the
// first Word attachment: libzip brings the crypto library with it, which a
// process that never reads a Word document should not load. Its one entry:
#pragma once

#include "core/error.h"

#include <string>

namespace kestrune::engine {

inline constexpr const char* kDocxModule = "libkestrune-docx.so";
inline constexpr const char* kDocxEntry = "kestrune_docx_text";

// Writes the text of the Word document at `path` to `out`: each paragraph's
// text runs joined, a line feed after each paragraph; the archive's or the
// XML reader's complaint otherwise. Never throws.
using DocxTextEntry = void(const char* path, Result<std::string>* out);

}  // namespace kestrune::engine
