// Argument getters of the desktop tools: the tool runtime's own getters
// (tools/tool_args.h), under the names the desktop code reads them by.
#pragma once

#include "tools/common/tool_args.h"

#include <string>

namespace kestrune::tools::desktop_args {

using tools::arg_i64;
using tools::arg_string;
using tools::Json;
using tools::request_text;

inline std::string compact(const Json& value) { return compact_json(value); }

}  // namespace kestrune::tools::desktop_args
