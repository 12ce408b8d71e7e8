// Unicode-aware text helpers of the tool runtime: trimming by the Unicode
// White_Space property and full lower-casing ("ẞ" becomes "ß", final sigma
// handled), both over UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::tools {

bool is_unicode_white_space(char32_t c);
std::string_view trim_unicode_view(std::string_view s);
std::string trim_unicode(std::string_view s);
std::string unicode_lower(std::string_view s);

}  // namespace kestrune::tools
