// `run_main_loop`: the body of one engine run. It splits the context lines
// off the query, opens the run's row, builds the context text, answers
// questions about the latest screenshot from the conversation's attachments,
// routes the query (logging the decision event), answers by direct chat or
// through the planned road, closes the run and returns the compact JSON of the
// structured result. It has no error result.
#pragma once

#include "backend/agents_tools.h"
#include "engine/engine_services.h"
#include "engine/planned_route.h"
#include "engine/routing.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::engine {

struct MainLoopInput {
  llm::History history;
  std::vector<backend::AgentInfo> agents;
  std::string query;  // as received, context lines included
  PlannerConfig planner;
  std::string memory_context;
  int64_t conversation_id = 0;
};

boost::asio::awaitable<std::string> run_main_loop(const EngineServices& services, MainLoopInput input);

// The "orchestration_decision" event of a decision.
backend::ExecutionEventRecord decision_event(const OrchestrationDecision& decision);

}  // namespace kestrune::engine
