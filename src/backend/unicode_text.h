// Unicode-aware text helpers for code that trims or compares model and user
// text the way the system's texts are specified (White_Space property).
#pragma once

#include <string_view>

namespace kestrune::backend {

// Trims characters with the Unicode White_Space property at both ends;
// invalid UTF-8 stops the trim where it stands.
std::string_view unicode_trim(std::string_view s);

}  // namespace kestrune::backend
