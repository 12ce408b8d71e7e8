// Small text helpers shared across areas. White space here is ASCII white
// space; Unicode-aware trimming lives with the code that needs it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::vector<std::string> split(std::string_view s, char sep);
bool is_blank(std::string_view s);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kestrune
