// Python tools: a tool row with the language "python" runs as a child of the
// discovered interpreter on its script (the copy staged in the runtime
// folder, else the file its script_path names), with the call's primary
// input as the one argument after the script. The child gets an argument
// vector, its own process group and a time-out; on time-out or cancel the
// group is killed.
#pragma once

#include "backend/agents_tools.h"
#include "tools/common/tool_args.h"
#include "tools/common/tool_result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools {

// The script a tool row runs. A Python tool's staged copy is looked up only
// under a plain file name, so no tool name reaches outside the runtime folder.
std::optional<std::filesystem::path> resolve_tool_script_path(const backend::ToolRecord& tool);

// The one argument a Python tool receives, from the arguments as they came.
std::string python_tool_input(const Json& args);

boost::asio::awaitable<ToolResult> run_python_tool(backend::ToolRecord tool, Json args, uint64_t timeout_ms);

}  // namespace kestrune::tools
