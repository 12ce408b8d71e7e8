// Text helpers of the desktop tools over UTF-8: Unicode trimming and
// lower-casing (the runtime's own), code-point counts and plain byte tests.
#pragma once

#include "core/unicode_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::tools::desktop_text {

inline std::string utrim(std::string_view s) { return trim_unicode(s); }
inline std::string ulower(std::string_view s) { return unicode_lower(s); }
size_t code_points(std::string_view s);
bool contains(std::string_view hay, std::string_view needle);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace kestrune::tools::desktop_text
