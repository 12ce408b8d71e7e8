// The six list loaders of the workflows screen. Each takes the database
// handle and the id its selection holds: no id gives the empty list without a
// query, and a database error gives the empty list too (the screen shows no
// load errors).
#pragma once

#include "backend/execution_runs.h"
#include "backend/workflows.h"
#include "db/database.h"
#include "ui/async.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::screens::workflows {

// The execution runs listed for one workflow run.
inline constexpr int64_t kRunExecutionLimit = 10;

ui::Task<std::vector<backend::WorkflowRecord>> load_workflows(db::Database db);
ui::Task<std::vector<backend::WorkflowStepRecord>> load_workflow_steps(db::Database db,
                                                                       std::optional<int64_t> workflow_id);
ui::Task<std::vector<backend::WorkflowRunRecord>> load_workflow_runs(db::Database db,
                                                                     std::optional<int64_t> workflow_id);
ui::Task<std::vector<backend::ExecutionRunRecord>> load_workflow_run_executions(db::Database db,
                                                                                std::optional<int64_t> run_id);
ui::Task<std::vector<backend::ExecutionEventRecord>> load_workflow_run_events(db::Database db,
                                                                              std::optional<int64_t> execution_run_id);
ui::Task<std::vector<backend::WorkflowStepRunRecord>> load_workflow_step_runs(db::Database db,
                                                                              std::optional<int64_t> run_id);

}  // namespace kestrune::screens::workflows
