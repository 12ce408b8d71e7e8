// Unicode-aware text helpers over UTF-8. Queries, model replies and tool
// inputs are free text, so white space is the Unicode White_Space set
// (no-break and ideographic spaces included), word characters are letters,
// marks, decimal digits and connector punctuation, and case mapping is ICU's
// full mapping ("ß" upper-cases to "SS", "ẞ" lower-cases to "ß"). Invalid
// bytes count as neither space nor word; lengths count an invalid sequence as
// one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// RE2 character-class body of the White_Space code points (RE2's own \s is ASCII).
inline constexpr std::string_view kWhiteSpaceClass =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

bool is_unicode_white_space(char32_t c);
bool is_word_char(char32_t c);

// Decodes the code point at `pos` and advances `pos`; an invalid byte gives
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view s, size_t& pos);
// The code point that ends just before `pos` (U+FFFD for an invalid byte).
char32_t previous_code_point(std::string_view s, size_t pos);

std::string_view trim_unicode_view(std::string_view s);
std::string_view trim_unicode_start_view(std::string_view s);
std::string trim_unicode(std::string_view s);
bool is_unicode_blank(std::string_view s);
// Every run of white space becomes one blank.
std::string collapse_white_space(std::string_view s);
// The pieces between runs of white space, none empty; they point into `s`.
std::vector<std::string_view> split_white_space(std::string_view s);

std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

size_t char_count(std::string_view s);
// The first `n` characters (all of s when it is shorter).
std::string_view first_chars(std::string_view s, size_t n);
// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);
bool is_valid_utf8(std::string_view s);

}  // namespace kestrune
