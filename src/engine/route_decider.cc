/*
 * Chooses a route in stages and returns at the first decision: a word test on the query, one model
 * call, then rules over supervisor rows.
 */
#include "engine/route_decider.h"

#include "llm/deadline.h"

namespace kestrune::engine {

boost::asio::awaitable<std::optional<OrchestrationDecision>> ask_router_model(
    const llm::Client& client, const RouteRequest& request, std::chrono::steady_clock::duration deadline) {
  llm::Agent router{std::string(kRouterModel), std::string(kRouterPrompt)};
  std::string prompt = router_prompt(request.query, request.context, request.history);
  // Named locals: g++ 12 destroys temporaries of a co_await expression twice.
  auto call = client.prompt(std::move(router), std::move(prompt));
  auto bounded = llm::with_deadline(std::move(call), deadline);
  auto reply = co_await std::move(bounded);
  if (!reply || !*reply) co_return std::nullopt;
  co_return read_router_reply(**reply);
}

// `request` is taken by value so that it lives in this coroutine's frame while `ask_router_model`
// holds a reference to it across its wait. `client` must outlive the whole call.
boost::asio::awaitable<OrchestrationDecision> decide_route(RouteRequest request, const llm::Client& client,
                                                           SupervisorSource supervisors,
                                                           std::chrono::steady_clock::duration deadline) {
  if (auto decision = complex_intent_override(request.query)) co_return std::move(*decision);
  auto asked = ask_router_model(client, request, deadline);
  if (auto decision = co_await std::move(asked)) co_return std::move(*decision);
  // A failed read is passed on inside `rows`; `decide_fast_route` then decides without keywords.
  auto read = supervisors();
  auto rows = co_await std::move(read);
  co_return decide_fast_route(rows, request.query, request.has_artifacts);
}

}  // namespace kestrune::engine
