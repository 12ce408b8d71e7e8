// Pulls a file into the program's read-only data byte for byte, at assembly
// time: KESTRUNE_EMBED_FILE(name, "path") defines the symbols name_begin and
// name_end around the bytes (a zero byte follows them), and
// embedded_bytes(name_begin, name_end) gives them back. The build passes the
// path and makes the source that embeds it depend on the file.
#pragma once

#include <cstddef>
#include <string_view>

// clang-format off
#define KESTRUNE_EMBED_FILE(name, path)          \
  __asm__(".section .rodata\n"                   \
          ".global " #name "_begin\n"            \
          ".type " #name "_begin, @object\n"     \
          ".balign 64\n"                         \
          #name "_begin:\n"                      \
          ".incbin \"" path "\"\n"               \
          ".global " #name "_end\n"              \
          ".type " #name "_end, @object\n"       \
          #name "_end:\n"                        \
          ".byte 0\n"                            \
          ".previous\n");                        \
  extern "C" const char name##_begin[];          \
  extern "C" const char name##_end[]
// clang-format on

namespace kestrune::tools {

inline std::string_view embedded_bytes(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace kestrune::tools
