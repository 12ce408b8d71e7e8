// One tool request of a step's agent. `repair_json_text` readies an agent's
// reply for reading (raw breaks inside strings, bare [E1]-style placeholders
// where a value belongs). `execute_tool_call` admits only the step's own
// tools, expands evidence markers in the input, runs the tool and turns a tool
// error into "ERROR: ..." text for the agent; a tool that is not equipped ends
// the step with a stalled rejection, never with an error of the run.
#pragma once

#include "backend/agents_tools.h"
#include "engine/execution_state.h"
#include "engine/structured_result.h"
#include "engine/tool_runner.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune::engine {

inline constexpr std::string_view kToolErrorPrefix = "ERROR: ";
// How much of a tool's input the "EXECUTING TOOL" line shows.
inline constexpr size_t kLoggedInputBytes = 4096;

// Tools whose success counts as work done in the world.
bool is_physical_tool(std::string_view name);

std::string repair_json_text(std::string_view text);

struct ToolCallOutput {
  std::string text;
  bool physical = false;
};
// A rejection (stalled step result) or the tool's output.
using ToolCallOutcome = std::variant<SupervisorExecutionResult, ToolCallOutput>;

boost::asio::awaitable<ToolCallOutcome> execute_tool_call(Json input, std::string tool_name,
                                                          const std::vector<backend::ToolRecord>& step_tools,
                                                          const ExecutionState& state, const ToolRunner& run_tool);

}  // namespace kestrune::engine
