// Unicode-aware text helpers of the tool runtime: trimming and splitting by
// the Unicode White_Space property (no-break and ideographic spaces
// included), ICU's full case mapping ("ß" upper-cases to "SS", "ẞ" lower-cases
// to "ß"), and lengths in Unicode scalar values, all over UTF-8. Invalid
// sequences count as one character each and are never white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

bool is_unicode_white_space(char32_t c);
std::string_view trim_unicode_view(std::string_view s);
std::string trim_unicode(std::string_view s);
bool is_unicode_blank(std::string_view s);
// Every run of white space becomes one blank.
std::string collapse_white_space(std::string_view s);
// The pieces between runs of white space, none empty.
std::vector<std::string> split_white_space(std::string_view s);
std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);
size_t char_count(std::string_view s);
// The first `n` characters (all of s when it is shorter).
std::string_view first_chars(std::string_view s, size_t n);
bool is_valid_utf8(std::string_view s);

}  // namespace kestrune::tools
