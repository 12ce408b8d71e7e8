// Unicode-aware text helpers of the desktop tools: white space is Unicode
// White_Space, lower-casing is full Unicode lower-casing, lengths count code
// points. Invalid UTF-8 is passed through as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::tools::desktop_text {

std::string utrim(std::string_view s);
std::string ulower(std::string_view s);
size_t code_points(std::string_view s);
bool contains(std::string_view hay, std::string_view needle);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace kestrune::tools::desktop_text
