// `decide_route`: the complex-intent override, then the router model under a
// 5-second deadline, then the heuristic router when the model fails, answers
// something unreadable or is too slow. It always yields a decision. The
// supervisor rows for the keyword fast path come from the caller, read only
// when the heuristic router runs.
#pragma once

#include "engine/routing.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace kestrune::engine {

using SupervisorSource = std::function<boost::asio::awaitable<Result<std::vector<FastPathSupervisor>>>()>;

struct RouteRequest {
  std::string query;    // the clean query
  std::string context;  // the run's context text
  llm::History history;
  bool has_artifacts = false;
};

inline constexpr std::chrono::seconds kRouterDeadline{5};

// The router model's decision, or nothing when the call fails, the reply is
// unreadable or `deadline` passes first.
boost::asio::awaitable<std::optional<OrchestrationDecision>> ask_router_model(
    const llm::Client& client, const RouteRequest& request,
    std::chrono::steady_clock::duration deadline = kRouterDeadline);

boost::asio::awaitable<OrchestrationDecision> decide_route(
    RouteRequest request, const llm::Client& client, SupervisorSource supervisors,
    std::chrono::steady_clock::duration deadline = kRouterDeadline);

}  // namespace kestrune::engine
