// Unicode-aware text helpers for the engine. Model replies and queries are
// free text, so white space is the Unicode White_Space set, word characters are
// letters, marks, decimal digits and connector punctuation, and lower-casing is
// the full ICU mapping (shared with the tool runtime's helpers). Invalid UTF-8
// bytes count as neither space nor word.
#pragma once

#include "core/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

// RE2 character-class body of the White_Space code points (RE2's own \s is ASCII).
inline constexpr std::string_view kWhiteSpaceClass =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

bool is_white_space(char32_t c);
bool is_word_char(char32_t c);

// Decodes the code point at `pos` and advances `pos`; an invalid byte gives
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view s, size_t& pos);
// The code point that ends just before `pos` (U+FFFD for an invalid byte).
char32_t previous_code_point(std::string_view s, size_t pos);

std::string_view unicode_trim_view(std::string_view s);
std::string_view unicode_trim_start_view(std::string_view s);
std::string unicode_trim(std::string_view s);
std::string unicode_lower(std::string_view s);
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);

using kestrune::text_lines;  // core/text

bool contains(std::string_view haystack, std::string_view needle);
using kestrune::replace_all;  // core/text

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

}  // namespace kestrune::engine
