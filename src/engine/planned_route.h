// The planned road of the main loop: queries routed "single_domain" or
// "multi_step". `run_planned_route` is the one seam between the main loop and
// planning: for "multi_step" it gathers the candidate domains and asks the
// planning model for a master plan (with its document guardrails), for
// "single_domain" it takes the one step of the decision's domain; then it
// executes the plan and hands back the run's answer. The main loop has already
// logged the decision event and closes the run afterwards; the road writes
// the trace's pending events (`flush_execution_events`) before its first model
// call, so the trace panel shows what the run is waiting on.
#pragma once

#include "backend/agents_tools.h"
#include "engine/engine_services.h"
#include "engine/event_logger.h"
#include "engine/master_plan.h"
#include "engine/routing.h"
#include "engine/run_record.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace kestrune::engine {

struct PlannedRouteInput {
  const OrchestrationDecision& decision;
  const std::vector<backend::AgentInfo>& agents;
  const llm::History& history;
  const std::string& clean_query;
  const std::string& context_text;
  const PlannerConfig& planner;
  RunTrace& trace;
};

boost::asio::awaitable<RunAnswer> run_planned_route(const EngineServices& services, PlannedRouteInput input);

}  // namespace kestrune::engine
