// execute_tool: the one entry through which a tool row runs with its JSON
// arguments. The native tools are found by name first, whatever the row's
// language; then the row's language decides: the native language runs
// vision_analysis, charting and os_tool, "python" runs the row's script.
// A run is bounded by the context's time-out (setting "tool_timeout_ms"):
// past it the run is cancelled, its child processes killed, and the answer
// is TimedOut.
#pragma once

#include "backend/agents_tools.h"
#include "backend/setting_keys.h"
#include "db/connection.h"
#include "tools/common/tool_args.h"
#include "tools/common/tool_result.h"
#include "tools/runtime/native_tools.h"

#include <boost/asio/awaitable.hpp>

namespace kestrune::tools {

inline constexpr uint64_t kDefaultToolTimeoutMs = backend::setting_default_i64(backend::setting::kToolTimeoutMs);

boost::asio::awaitable<ToolResult> execute_tool(backend::ToolRecord tool, Json args, ToolContext context);
// With the default context. An overload, not a default argument: g++ 12
// frees a default argument of a coroutine called inside co_await twice.
boost::asio::awaitable<ToolResult> execute_tool(backend::ToolRecord tool, Json args);

// The tool time-out of the settings: "tool_timeout_ms" when it is a positive
// integer, else 45000.
uint64_t tool_timeout_ms_setting(db::Connection& conn);

}  // namespace kestrune::tools
