/*
 * Trims, splits, joins, parses, repairs and searches byte strings without locale or Unicode
 * tables. Functions that return views hand back pieces of the caller's text, which must outlive
 * them; those that return strings make copies. trim and is_blank rest on trim_view and so share
 * its idea of white space.
 */
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>

namespace kestrune {

namespace {
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string_view trim_view(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_ascii_space(s[b])) ++b;
  while (e > b && is_ascii_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // The end of the text counts as a separator, so the last piece is stored too: "a,,b" gives "a",
  // "" and "b", and an empty text gives one empty piece.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool is_blank(std::string_view s) { return trim_view(s).empty(); }

std::optional<int64_t> parse_i64_strict(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  // Only one sign is dropped, so "+-5" fails at the digit check and a lone "-" at the empty check.
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The magnitude is read unsigned so that INT64_MIN fits (and without
  // building a signed copy of the text, which g++ 12 at -O3 flags with a
  // false -Wrestrict).
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // A negative number may reach 2^63, one more than a positive one. For "-9223372036854775808" the
  // magnitude is 2^63, and 0 - magnitude wraps to the same bits, which convert to INT64_MIN.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::vector<std::string_view> text_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) nl = s.size();
    std::string_view line = s.substr(start, nl - start);
    // A CR goes only when an LF follows: "a\r\nb\r" gives "a" and "b\r".
    if (nl < s.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty() || text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // The search resumes after the match in the old text, so inserted text is never searched again:
  // "aa" to "b" turns "aaa" into "ba".
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start);
  text = std::move(out);
}

std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    }
    // A stray continuation byte leaves len at 0, and a sequence cut off by the end of the text
    // fails here before its bytes are read.
    bool valid = len != 0 && i + len <= n;
    uint32_t cp = 0;
    if (valid) {
      // Keeps the lead byte's payload bits: for C3 9F, 0xC3 & 0x1F is 3, and (3 << 6) | 0x1F is
      // 0xDF.
      cp = c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF: C0 AF decodes to 0x2F, below
    // the two-byte minimum of 0x80.
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      // Skip the continuation bytes of a broken sequence as one replacement.
      while (i < n && (p[i] & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

bool json_nesting_exceeds(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Kinds of bracket are not matched, and a surplus closer is ignored, since depth is unsigned
      // and would wrap below 0.
      --depth;
    }
  }
  return false;
}

bool contains(std::string_view haystack, std::string_view needle) {
  // Long replies are searched for common letters ('.', 'd', 't'); skipping beats memchr there.
  if (haystack.size() < 1024 || needle.size() < 3) return haystack.find(needle) != std::string_view::npos;
  // The searcher first builds a skip table from the needle, a cost that short texts would not earn
  // back.
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  return std::search(haystack.begin(), haystack.end(), searcher) != haystack.end();
}

}  // namespace kestrune
