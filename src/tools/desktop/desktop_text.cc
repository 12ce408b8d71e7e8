/*
 * Counts UTF-8 code points and compares plain bytes, with no case folding.
 */
#include "tools/desktop/desktop_text.h"

namespace kestrune::tools::desktop_text {

size_t code_points(std::string_view s) {
  size_t n = 0;
  // Continuation bytes (10xxxxxx) are skipped: "é" is C3 A9, so only C3 counts and n is 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace kestrune::tools::desktop_text
