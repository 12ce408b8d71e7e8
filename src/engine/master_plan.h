// The master plan of a planned query: an ordered list of `MacroTask` steps,
// each naming the domain whose supervisor handles it. For "multi_step" the
// planning model writes it from a registry of the candidate domains and a
// fixed coordination protocol; for "single_domain" it is one step built
// without a model. Plans never fail: planner errors and time-outs become the
// error plan, unreadable replies the one-step chat plan, and a document
// request that collapses into one step is re-asked and, failing that, forced
// into research then generation.
#pragma once

#include "backend/agents_tools.h"
#include "core/error.h"
#include "engine/json_record.h"
#include "engine/routing.h"
#include "llm/chat.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

struct MacroTask {
  std::string domain;
  std::string task;
  friend bool operator==(const MacroTask&, const MacroTask&) = default;
};

// Built once per query by the engine entry.
struct PlannerConfig {
  std::string model;
  std::string instructions;
};

inline constexpr std::string_view kRegistryPlaceholder = "(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)";
// The instructions when none are stored: they name the task and hold the
// placeholder, so the registry and the protocol reach the planning model.
inline constexpr std::string_view kDefaultPlannerInstructions =
    "You are the master planner. Plan the user's request as a JSON array of steps, each an object "
    "{\"domain\": \"...\", \"task\": \"...\"} that names one domain of the registry below and the task it "
    "carries out. Answer with that JSON array and nothing else.\n\n"
    "(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)";
static_assert(kDefaultPlannerInstructions.ends_with(kRegistryPlaceholder));
// A stored value as it stands; a missing or blank one gives the default.
std::string planner_instructions_or_default(std::string stored);
inline constexpr std::string_view kGuardrailLine =
    "🛡️ SILICON GUARDRAIL: Forcing synthetic Research -> Generation decomposition.\n";

std::string_view coordination_protocol();
// The registry table of the candidates (planner-only domains left out).
std::string registry_table(const std::vector<backend::AgentInfo>& candidates);
// The instructions with the placeholder replaced by the table and protocol.
std::string master_planner_preamble(const std::vector<backend::AgentInfo>& candidates, std::string_view instructions);
// The domain of the one-step plan that stands for a failed planner call.
inline constexpr std::string_view kErrorPlanDomain = "error";
// [{"domain": "error", "task": <message>}]
std::string error_plan_text(std::string_view message);

// One planner call; the reply as received, or the error plan on a model error.
boost::asio::awaitable<std::string> build_master_plan_prompt(const std::vector<backend::AgentInfo>& candidates,
                                                             const PlannerConfig& config, const llm::Client& client,
                                                             const llm::History& history, std::string prompt_text);

Result<MacroTask> read_macro_task(const Json& value);
// The steps of a bare JSON array; the one chat step with `fallback_task` otherwise.
std::vector<MacroTask> parse_macro_plan(std::string_view reply, std::string_view fallback_task);

// The first document word the lower-cased query contains, if any.
std::optional<std::string_view> document_request_word(std::string_view query);
std::string reask_prompt(std::string_view query);
std::vector<MacroTask> forced_decomposition(std::string_view query);

struct PlanningDeadlines {
  std::chrono::steady_clock::duration first = std::chrono::seconds(90);
  std::chrono::steady_clock::duration reask = std::chrono::seconds(60);
};

std::string planner_timeout_message(std::chrono::steady_clock::duration limit);

// The planning procedure after routing. `candidates` are used only for "multi_step".
boost::asio::awaitable<std::vector<MacroTask>> plan_query(const OrchestrationDecision& decision,
                                                          const std::vector<backend::AgentInfo>& candidates,
                                                          const PlannerConfig& config, const llm::Client& client,
                                                          const llm::History& history, std::string clean_query,
                                                          PlanningDeadlines deadlines = {});

}  // namespace kestrune::engine
