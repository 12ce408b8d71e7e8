/*
 * Works on UTF-8 bytes through ICU's U8 macros, mostly without converting the whole text to
 * UTF-16. next_code_point drives the forward scans that split, collapse, count, cut and validate,
 * while trim_unicode_view walks in from both ends and also serves the blank test and the owning
 * trim. Only case mapping of non-ASCII text builds an ICU string. The functions share no state,
 * and those that give a string_view return a window into the caller's bytes, which must outlive
 * it.
 */
#include "engine/tools/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kestrune::tools {

namespace {

// Decodes the code point at s[i] and advances i; invalid bytes give a negative value.
UChar32 next_code_point(std::string_view s, size_t& i) {
  // Needs i < s.size(). At least one byte is consumed even on malformed input, which is why the
  // loops that call this end.
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c;
}

// A negative value from a malformed sequence lands in the ASCII branch and fails both tests, so
// callers need no separate check.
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
    // The shift is 32 for lower case and -32 for upper: 'Q' (81) becomes 'q' (113).
    if (c >= from && c <= to) c = static_cast<char>(c + shift);
  }
  return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// For a blank, a no-break space (two bytes), "hi" and a blank, begin stops at 3 and end at 5,
// leaving "hi".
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
    // Passing begin as the lower limit keeps the backward step out of the part already trimmed.
    // All-blank text skips this loop, since begin has reached n.
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string trim_unicode(std::string_view s) { return std::string(trim_unicode_view(s)); }

std::string unicode_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, 'A', 'Z', 'a' - 'A');
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::string out;
  // The root locale keeps the result independent of the user's language, so 'I' gives 'i' under
  // Turkish settings too.
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool is_unicode_blank(std::string_view s) { return trim_unicode_view(s).empty(); }

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  for (size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {  // plain ASCII needs no decoding
      ++i;
      if (is_space(byte)) {
        // Runs at the ends shrink to one blank but stay: "  a \t b " gives " a b ".
        if (!in_space) out += ' ';
        in_space = true;
      } else {
        out += static_cast<char>(byte);
        in_space = false;
      }
      continue;
    }
    size_t start = i;
    if (is_space(next_code_point(s, i))) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      // Copies the original bytes, so a malformed sequence passes through unchanged.
      out.append(s.substr(start, i - start));
      in_space = false;
    }
  }
  return out;
}

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (is_space(next_code_point(s, i))) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else {
      word.append(s.substr(start, i - start));
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::string unicode_upper(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, 'a', 'z', 'A' - 'a');
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

// The cut falls on a character boundary: two characters of "éab" are three bytes, "éa".
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_code_point(s, i);
  return s.substr(0, i);
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (next_code_point(s, i) < 0) return false;
  }
  return true;
}

}  // namespace kestrune::tools
