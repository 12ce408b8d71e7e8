#include "engine/orchestrator/tool_runner.h"

#include "engine/orchestrator/engine_services.h"

namespace kestrune::engine {

namespace {

// Stands in until the tool runtime's execute_tool is part of the build.
boost::asio::awaitable<tools::ToolResult> unavailable_tool(backend::ToolRecord tool, nlohmann::ordered_json) {
  co_return tools::ToolRuntimeError::native_not_implemented(tool.name);
}

}  // namespace

ToolRunner EngineServices::tools() const { return options.tool_runner ? options.tool_runner : &unavailable_tool; }

}  // namespace kestrune::engine
