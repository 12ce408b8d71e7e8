/*
 * Turns the screen's list queries into tasks that reach a connection through db::run. The loaders
 * that depend on an id only name a row type and a query and pass through load_for, which deals
 * with a missing id and a failed query in one place. load_workflows takes no id and handles the
 * failure itself.
 */
#include "screens/workflows/workflow_loaders.h"

#include "db/async.h"

#include <utility>

namespace kestrune::screens::workflows {
namespace {

// Runs `query(connection, id)` for a present id; errors read as no rows.
template <class T, class Query>
ui::Task<std::vector<T>> load_for(db::Database db, std::optional<int64_t> id, Query query) {
  // Tested before the visit, because the query below dereferences id.
  if (!id) co_return std::vector<T>{};
  // Capturing by reference works here: query and id are parameters held in this coroutine's frame,
  // which outlives the awaited visit.
  auto rows = co_await db::run(db, [&](db::Connection& c) { return query(c, *id); });
  if (!rows) co_return std::vector<T>{};
  co_return std::move(*rows);
}

}  // namespace

ui::Task<std::vector<backend::WorkflowRecord>> load_workflows(db::Database db) {
  auto rows = co_await db::run(db, [](db::Connection& c) { return backend::list_workflows(c); });
  if (!rows) co_return std::vector<backend::WorkflowRecord>{};
  co_return std::move(*rows);
}

ui::Task<std::vector<backend::WorkflowStepRecord>> load_workflow_steps(db::Database db,
                                                                       std::optional<int64_t> workflow_id) {
  // Not a coroutine itself: it hands back load_for's task, whose parameters are taken by value, so
  // nothing refers to this call once it returns.
  return load_for<backend::WorkflowStepRecord>(std::move(db), workflow_id, &backend::list_workflow_steps);
}

ui::Task<std::vector<backend::WorkflowRunRecord>> load_workflow_runs(db::Database db,
                                                                     std::optional<int64_t> workflow_id) {
  return load_for<backend::WorkflowRunRecord>(std::move(db), workflow_id, &backend::list_workflow_runs);
}

ui::Task<std::vector<backend::ExecutionRunRecord>> load_workflow_run_executions(db::Database db,
                                                                                std::optional<int64_t> run_id) {
  // Fits the three-argument query to the (connection, id) shape load_for calls, with the limit
  // fixed at 10.
  return load_for<backend::ExecutionRunRecord>(std::move(db), run_id, [](db::Connection& c, int64_t id) {
    return backend::list_workflow_run_executions(c, id, kRunExecutionLimit);
  });
}

// Takes an execution run's id, not a workflow run's; both are optional int64_t, so the compiler
// will not catch a mix-up.
ui::Task<std::vector<backend::ExecutionEventRecord>> load_workflow_run_events(db::Database db,
                                                                              std::optional<int64_t> execution_run_id) {
  return load_for<backend::ExecutionEventRecord>(std::move(db), execution_run_id, &backend::list_execution_events);
}

ui::Task<std::vector<backend::WorkflowStepRunRecord>> load_workflow_step_runs(db::Database db,
                                                                              std::optional<int64_t> run_id) {
  return load_for<backend::WorkflowStepRunRecord>(std::move(db), run_id, &backend::list_workflow_step_runs);
}

}  // namespace kestrune::screens::workflows
