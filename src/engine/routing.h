// The routing decision and its pure deciders: the complex-intent override,
// the workflow-word test, the keyword fast path over the supervisors' routing
// keywords (whole words in the Unicode sense, case-insensitive) and the
// length/greeting heuristics. Reading the router model's reply lives here too;
// the model call and the deadline are in route_decider.h.
#pragma once

#include "backend/setting_keys.h"
#include "backend/supervisors_planners.h"
#include "core/error.h"
#include "llm/chat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

enum class OrchestrationRoute { DirectChat, SingleDomain, MultiStep };

std::string_view route_json_value(OrchestrationRoute route);    // "direct_chat" ...
std::string_view route_display_name(OrchestrationRoute route);  // "DirectChat" ...

struct OrchestrationDecision {
  OrchestrationRoute route = OrchestrationRoute::MultiStep;
  std::optional<std::string> domain;
  std::string personality_mode;
  std::string reason;
  friend bool operator==(const OrchestrationDecision&, const OrchestrationDecision&) = default;
};

// Compact JSON, members route, domain (null when absent), personality_mode, reason.
std::string decision_to_json(const OrchestrationDecision& decision);
// An object or a four-element array; the route exactly one of the three values
// (or an object {"multi_step": null}).
Result<OrchestrationDecision> read_orchestration_decision(std::string_view json_text);

// The router always runs on the house model, whatever the settings say.
inline constexpr std::string_view kRouterModel = backend::kFallbackModel;
inline constexpr std::string_view kRouterPrompt =
    "You are the Kestrune Router. JSON output only: {\"route\": \"direct_chat|single_domain|multi_step\", \"domain\": "
    "\"domain_name_or_null\", \"personality_mode\": \"assistant|operator|orchestrator\", \"reason\": \"explanation\"}";

std::string router_prompt(std::string_view query, std::string_view context, const llm::History& history);
// The decision inside a router reply: the span from the first '{' to the last
// '}' (prose and fences around it ignored), else the whole trimmed reply.
std::optional<OrchestrationDecision> read_router_reply(std::string_view reply);

// Queries that ask for documents or research always get a plan.
std::optional<OrchestrationDecision> complex_intent_override(std::string_view query);
bool is_workflow_request(std::string_view text);

// The routing fields of the supervisor rows, in the order they were read
// (highest routing priority first).
using backend::FastPathSupervisor;

// Score of a keyword that matched: its bytes, 100 per word, 1000 more for the
// high-value keywords.
int64_t keyword_score(std::string_view keyword);
// True when `keyword` occurs in `query` as a whole word, ignoring case.
bool keyword_matches(std::string_view keyword, std::string_view query);
// The domain of the best-scoring keyword; prints the FAST-PATH line when one matched.
std::optional<std::string> match_fast_path(const std::vector<FastPathSupervisor>& supervisors, std::string_view query,
                                           bool has_artifacts);

// The heuristic router. A failed supervisor read is printed and counts as no match.
OrchestrationDecision decide_fast_route(const Result<std::vector<FastPathSupervisor>>& supervisors,
                                        std::string_view query, bool has_artifacts);

}  // namespace kestrune::engine
