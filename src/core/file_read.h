// Reading a whole file, the one way the program does it. Errors are the
// system's messages ("No such file or directory (os error 2)").
#pragma once

#include "core/error.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

Result<std::string> read_whole_file(const std::filesystem::path& path);
// At most `max_bytes` from the start of the file.
Result<std::string> read_file_prefix(const std::filesystem::path& path, size_t max_bytes);
// The file's text when it can be read and is valid UTF-8; nothing otherwise
// (for optional inputs such as preambles and scripts, where either case
// means "no text").
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace kestrune
