// Model replies before the engine reads them: reasoning models wrap their
// deliberation in <think>...</think>, which is never part of the answer.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::engine {

// Every <think>...</think> block removed; an unclosed block runs to the end.
std::string strip_think_blocks(std::string_view reply);

}  // namespace kestrune::engine
