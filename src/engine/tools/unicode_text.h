// Unicode-aware text helpers of the tool runtime. White space is the Unicode
// White_Space property (no-break spaces, ideographic space and the like
// included), case mapping is ICU's full mapping ("ß" upper-cases to "SS"), and
// lengths count Unicode scalar values. Inputs are UTF-8; invalid sequences
// count as one character each and are never white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

std::string_view unicode_trim_view(std::string_view s);
std::string unicode_trim(std::string_view s);
bool unicode_is_blank(std::string_view s);
// Every run of white space becomes one blank.
std::string collapse_white_space(std::string_view s);
std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);
// The pieces between runs of white space, none empty.
std::vector<std::string> split_white_space(std::string_view s);
size_t char_count(std::string_view s);
// The first `n` characters (all of s when it is shorter).
std::string_view first_chars(std::string_view s, size_t n);
bool is_valid_utf8(std::string_view s);

}  // namespace kestrune::tools
