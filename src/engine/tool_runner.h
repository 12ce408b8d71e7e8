// How the engine runs one tool: a tool row and its input in, the output text
// or the tool's error out. The program uses the tool runtime's execute_tool;
// tests hand in a scripted runner.
#pragma once

#include "backend/agents_tools.h"
#include "tools/common/tool_result.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>

namespace kestrune::engine {

using ToolRunner =
    std::function<boost::asio::awaitable<tools::ToolResult>(backend::ToolRecord, nlohmann::ordered_json)>;

}  // namespace kestrune::engine
