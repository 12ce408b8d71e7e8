/*
 * Trims, splits, counts, cuts and changes the case of UTF-8 text, with ICU supplying decoding and
 * character properties. Of its two forward decoders, decode_next steps over a whole broken
 * sequence and gives a negative value, while next_code_point steps one byte and gives U+FFFD.
 * Either way a scan moves forward, and broken bytes never count as white space. ASCII takes
 * shorter paths that need no ICU call. Views that are returned point into the caller's text.
 */
#include "core/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace kestrune {

namespace {

// Decodes the code point at s[i] and advances i; invalid bytes give a negative value.
UChar32 decode_next(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c;
}

bool is_space(UChar32 c) {
  // ASCII's White_Space code points without a property lookup.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// ASCII text maps case letter by letter, as ICU would, without the round trip.
std::string ascii_mapped(std::string_view s, char from, char to, int shift) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= from && c <= to) c = static_cast<char>(c + shift);
  }
  return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_unicode_view(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // begin is the lower limit, so the backward step can't reach into what was trimmed in front.
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string trim_unicode(std::string_view s) { return std::string(trim_unicode_view(s)); }

bool is_unicode_blank(std::string_view s) { return trim_unicode_view(s).empty(); }

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // in_space spans both paths below, so a blank followed by U+00A0 still gives one blank. Leading
  // and trailing runs shrink to one blank too and are not removed.
  bool in_space = false;
  for (size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {  // plain ASCII needs no decoding
      ++i;
      if (is_space(byte)) {
        if (!in_space) out += ' ';
        in_space = true;
      } else {
        out += static_cast<char>(byte);
        in_space = false;
      }
      continue;
    }
    size_t start = i;
    if (is_space(decode_next(s, i))) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      // Copies the source bytes, so an invalid sequence comes through unchanged.
      out.append(s.substr(start, i - start));
      in_space = false;
    }
  }
  return out;
}

std::string unicode_upper(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, 'a', 'z', 'A' - 'a');
  std::string out;
  // The root locale keeps language rules, such as the Turkish dotted i, out of the result.
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  // E2 82 41 counts as 2: the cut-off sequence E2 82 is one step, the letter another.
  for (size_t i = 0; i < s.size(); ++n) decode_next(s, i);
  return n;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) decode_next(s, i);
  return s.substr(0, i);
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (decode_next(s, i) < 0) return false;
  }
  return true;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  // next_code_point gives U+FFFD for an invalid byte, so broken input is not part of a word.
  if (c == 0xFFFD) return false;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL)) return true;
  const auto mask = U_GET_GC_MASK(cp);
  return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// pos must be below s.size(), as the byte there is read unchecked.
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
    // i may have passed several bytes of a broken sequence; it is dropped so that each call moves
    // one byte: E2 82 41 gives U+FFFD twice, then 'A'.
    pos += 1;
    return 0xFFFD;
  }
  pos = static_cast<size_t>(i);
  return static_cast<char32_t>(cp);
}

char32_t previous_code_point(std::string_view s, size_t pos) {
  // 0 stands for the start of the text; it is neither white space nor a word character.
  if (pos == 0) return 0;
  const auto c = static_cast<unsigned char>(s[pos - 1]);
  if (c < 0x80) return c;
  int32_t i = static_cast<int32_t>(pos);
  UChar32 cp;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, cp);
  return cp < 0 ? 0xFFFD : static_cast<char32_t>(cp);
}

std::string_view trim_unicode_start_view(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos;
    if (!is_unicode_white_space(next_code_point(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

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
    // 0x80 >> 2 is 0x20, the bit between the cases: 'A' (0x41) + 0x3f sets the high bit and + 0x25
    // does not, so it becomes 0x61; '[' (0x5b) + 0x25 gives 0x80 and is left alone.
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
  if (ascii_lower_into(s, out)) return out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // toUTF8String appends, and the failed ASCII pass may have left bytes in out.
  out.clear();
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  size_t pos = 0, start = std::string_view::npos;
  while (pos < s.size()) {
    // at is where the character starts, since next_code_point moves pos past it; start is npos
    // between words.
    const size_t at = pos;
    const bool space = is_unicode_white_space(next_code_point(s, pos));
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

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte left out. While it is a continuation byte the cut is inside a
  // character: 61 C3 9F with a limit of 2 steps back to 1.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace kestrune
