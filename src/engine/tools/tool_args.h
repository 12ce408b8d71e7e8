// Tool arguments arrive as one JSON value; tools read them after this
// normalisation, which unwraps an "input" member that carries the real
// arguments (an object, or a JSON text of one).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kestrune::tools {

// {"input": {...}} gives the inner object; {"input": "<json>"} the value that
// text reads as, else {"input": "<text>"}; any other "input" value becomes
// {"input": "<its compact JSON>"}. Anything else is returned as a copy.
nlohmann::ordered_json normalize_tool_args(const nlohmann::ordered_json& args);

}  // namespace kestrune::tools
