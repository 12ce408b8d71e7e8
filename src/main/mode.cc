/*
 * Chooses the run mode from the first argument after the program name, and renders an argument
 * list as quoted text, walking each item by code point to find what needs escaping.
 */
#include "main/mode.h"

#include <fmt/format.h>

namespace kestrune::app {

Mode choose_mode(const std::vector<std::string>& args) {
  if (args.size() < 2) return Mode::kDesktop;
  const std::string& first = args[1];
  // Of the arguments beginning with '-', only "--info" picks the shell; "-x" opens the window.
  if (first.empty() || first == "--info" || first == "info" || first[0] != '-') return Mode::kShell;
  return Mode::kDesktop;
}

namespace {

// Decodes one UTF-8 code point at i; invalid bytes come back as themselves.
char32_t next_code_point(const std::string& s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the string yields its lead byte alone, so the loop below
  // never reads past the end.
  if (len == 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  // The mask keeps the lead byte's payload: E2 9C 93 has len 3, mask 0x0F, and gives 0x2713.
  char32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

void append_escaped(std::string& out, const std::string& s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          // Copies the original bytes, so nothing has to be encoded again.
          out.append(s, start, i - start);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string debug_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_escaped(out, items[i]);
  }
  return out + "]";
}

}  // namespace kestrune::app
