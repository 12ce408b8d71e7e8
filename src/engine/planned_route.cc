#include "engine/planned_route.h"

#include "engine/candidates.h"
#include "engine/plan_executor.h"

namespace kestrune::engine {

boost::asio::awaitable<RunAnswer> run_planned_route(const EngineServices& services, PlannedRouteInput input) {
  // The road writes no events of its own: the decision goes out before the
  // first model call. The rows are read first, so that their read does not
  // wait behind that write.
  std::vector<backend::AgentInfo> candidates;
  std::optional<PlanningRows> rows;
  if (input.decision.route == OrchestrationRoute::MultiStep) {
    auto reading = read_planning_rows(services.db);
    rows = co_await std::move(reading);
    candidates = std::move(rows->candidates);
  }
  flush_execution_events(services.db, input.trace);
  if (input.decision.route == OrchestrationRoute::MultiStep) {
    auto picking = pick_candidates(services.client, input.clean_query, std::move(candidates));
    candidates = co_await std::move(picking);
  }
  const PlanningDeadlines deadlines{services.options.planner_deadline, services.options.reask_deadline};
  auto planning = plan_query(input.decision, candidates, input.planner, services.client, input.history,
                             input.clean_query, deadlines);
  std::vector<MacroTask> plan = co_await std::move(planning);
  auto executing =
      execute_plan(services, input.history, input.clean_query, std::move(plan), input.context_text, std::move(rows));
  PlanOutcome outcome = co_await std::move(executing);
  RunAnswer answer = answer_from_response(outcome.response, std::move(outcome.error));
  // The steps' own files first: they carry the step that made them.
  answer.files.insert(answer.files.begin(), outcome.files.begin(), outcome.files.end());
  co_return answer;
}

}  // namespace kestrune::engine
