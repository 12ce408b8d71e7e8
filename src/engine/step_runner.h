// The step runner: one attempt at one plan step with the agent of the step's
// domain, equipped from the domain's supervisor (model, instructions, tools).
// The agent works in up to ten turns, each one JSON reply: a tool request,
// whose fenced output is appended to the prompt, or its final answer. Document
// domains always carry the document writer and fall back to it; tool outputs
// naming exported files complete the step; research and action domains cannot
// report "completed" without having touched a tool. Lookup and model errors
// and ten spent turns are failures, which the plan executor retries; so are a
// reply with nothing to act on (null, an array of plain values) and a request
// for a tool the step does not have.
#pragma once

#include "backend/agents_tools.h"
#include "backend/supervisors_planners.h"
#include "core/error.h"
#include "db/connection.h"
#include "engine/engine_services.h"
#include "engine/execution_state.h"
#include "engine/structured_result.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

inline constexpr int kMaxStepTurns = 10;
inline constexpr std::string_view kMaxIterationsReached = "Max iterations reached";
inline constexpr std::string_view kNoReportContent =
    "No content for the report: the research step found nothing to write.";
inline constexpr std::string_view kUnusableReplyMessage = "The model's reply held nothing to act on";

// The report the office fallback asks the document writer for: the steps'
// findings and the sources of the evidence, as a reader would want them.
std::string office_fallback_content(std::string_view step_log, const ExecutionState& state);

// A reply value that is neither an answer nor a tool request.
bool is_unusable_reply(const Json& value);

bool is_document_domain(std::string_view domain);
bool is_physical_domain(std::string_view domain);

struct StepSetup {
  backend::SupervisorRecord supervisor;
  std::vector<backend::ToolRecord> tools;
};
// The domain's supervisor and its tools (document domains gain the document
// writer); a missing supervisor is the not-found error.
Result<StepSetup> load_step_setup(db::Connection& conn, std::string_view domain);
// The same for a supervisor row and its linked tools read already.
StepSetup step_setup_of(db::Connection& conn, backend::SupervisorRecord supervisor,
                        std::vector<backend::ToolRecord> tools);
// The step's model: the chat model setting, else the supervisor's own model.
boost::asio::awaitable<std::string> step_model(const EngineServices& services, const StepSetup& setup);

std::string step_tools_text(const std::vector<backend::ToolRecord>& tools);
std::string step_execution_prompt(std::string_view task, std::string_view tools_text, std::string_view state_text,
                                  std::string_view report_style, std::string_view step_log);
// "\n\n[RESULT for '<tool>': ...]" with the output fenced and marked as data,
// so that text inside it cannot pass for the prompt's own instructions.
std::string tool_result_block(std::string_view tool_name, std::string_view output);

// Paths of exported files named by a tool's output: the "path" members of its
// "artifacts" array, else (with `search_text`) the text after the first
// "assets/exports/", kept only when that file exists under the exports folder
// of `base_dir` (empty: the working directory).
std::vector<std::string> artifact_paths_in_output(std::string_view output, bool search_text,
                                                  const std::filesystem::path& base_dir = {});

boost::asio::awaitable<Result<SupervisorExecutionResult>> run_step(const EngineServices& services, llm::History history,
                                                                   std::string domain, std::string task,
                                                                   const ExecutionState& state,
                                                                   const std::string& step_log);

// The turns of a step whose setup and model are already known (the plan
// executor loads them together with its own reads).
boost::asio::awaitable<Result<SupervisorExecutionResult>> run_prepared_step(
    const EngineServices& services, StepSetup setup, std::string model, llm::History history, std::string domain,
    std::string task, const ExecutionState& state, const std::string& step_log);

}  // namespace kestrune::engine
