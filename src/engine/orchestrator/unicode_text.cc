/*
 * Classifies, decodes, trims, lower-cases, splits and searches UTF-8 text. Decoding steps through
 * the text one code point at a time, and the trimming and splitting loops build on it, so a broken
 * byte costs one step and cannot stall them. ASCII takes short cuts before ICU is asked. Functions
 * that return views point into the caller's text, which must outlive them.
 */
#include "engine/orchestrator/unicode_text.h"

#include "engine/tools/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace kestrune::engine {

bool is_white_space(char32_t c) { return tools::is_unicode_white_space(c); }

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  // The decoders return U+FFFD for an invalid byte, so broken input ends a word.
  if (c == 0xFFFD) return false;
  const auto cp = static_cast<UChar32>(c);
  // Join controls, such as the zero-width joiner, count as word characters so that words which
  // need them stay whole.
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL)) return true;
  const auto mask = U_GET_GC_MASK(cp);
  return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// `pos` must be less than the size, as the byte there is read unchecked. The offset passes through
// a 32-bit integer for ICU, which bounds the text length.
char32_t next_code_point(std::string_view s, size_t& pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int32_t i = static_cast<int32_t>(pos);
  UChar32 cp;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), cp);
  if (cp < 0) {
    // ICU may have moved `i` past several bytes of a broken sequence; `pos` advances by one
    // regardless, so the following bytes are looked at in their own right.
    pos += 1;
    return 0xFFFD;
  }
  pos = static_cast<size_t>(i);
  return static_cast<char32_t>(cp);
}

char32_t previous_code_point(std::string_view s, size_t pos) {
  // At the start there is nothing to decode, and 0 is neither a word character nor white space.
  if (pos == 0) return 0;
  const auto c = static_cast<unsigned char>(s[pos - 1]);
  if (c < 0x80) return c;
  int32_t i = static_cast<int32_t>(pos);
  UChar32 cp;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, cp);
  return cp < 0 ? 0xFFFD : static_cast<char32_t>(cp);
}

std::string_view unicode_trim_start_view(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos;
    if (!is_white_space(next_code_point(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view unicode_trim_view(std::string_view s) { return tools::trim_unicode_view(s); }

std::string unicode_trim(std::string_view s) { return std::string(unicode_trim_view(s)); }

namespace {

// Lower-cases ASCII eight bytes at a time; false at the first non-ASCII byte.
bool ascii_lower_into(std::string_view s, std::string& out) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  out.resize(s.size());
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & kHigh) return false;
    // Per byte: high bit of (b + 0x3f) means b >= 'A', of (b + 0x25) means b > 'Z'; no carries below 0x80.
    const uint64_t upper = (w + 0x3f3f3f3f3f3f3f3fULL) & ~(w + 0x2525252525252525ULL) & kHigh;
    // Moves the 0x80 marker to 0x20, the ASCII case bit. For 'A' (0x41) the sums are 0x80 and
    // 0x66, so it is marked and becomes 0x61; for '[' (0x5b) the second sum is 0x80, which clears
    // the mark.
    w |= upper >> 2;
    std::memcpy(out.data() + i, &w, 8);
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return false;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  std::string out;
  // On false `out` may be partly filled; it is abandoned and the whole text is lowered again
  // through ICU.
  if (ascii_lower_into(s, out)) return out;
  return tools::unicode_lower(s);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  size_t pos = 0, start = std::string_view::npos;
  while (pos < s.size()) {
    // `at` keeps the offset before decoding, so a word ends in front of the space, however many
    // bytes that space takes.
    const size_t at = pos;
    const bool space = is_white_space(next_code_point(s, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

bool contains(std::string_view haystack, std::string_view needle) {
  // Long replies are searched for common letters ('.', 'd', 't'); skipping beats memchr there.
  if (haystack.size() < 1024 || needle.size() < 3) return haystack.find(needle) != std::string_view::npos;
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  return std::search(haystack.begin(), haystack.end(), searcher) != haystack.end();
}

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Steps back over continuation bytes to a lead byte, which is then left out: "aé" is three
  // bytes, and a limit of 2 gives "a".
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace kestrune::engine
