// The run button of the workflow editor and the task it starts. The task
// belongs to the app, not to the editor: a run goes on (and reports) when the
// user selects, creates or deletes another workflow or leaves the page.
#pragma once

#include "backend/execution_runs.h"
#include "backend/workflows.h"
#include "db/database.h"
#include "llm/client.h"
#include "screens/workflows/workflow_run.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::screens::workflows {

using WorkflowRunsResource = ui::Resource<std::vector<backend::WorkflowRunRecord>>;

// What the editor shows of the selected run, reloaded as the run writes.
// Resources of an editor that has gone away are left alone.
struct RunHistoryLists {
  ui::Resource<std::vector<backend::ExecutionRunRecord>> executions;
  ui::Resource<std::vector<backend::ExecutionEventRecord>> events;
  ui::Resource<std::vector<backend::WorkflowStepRunRecord>> step_runs;
};

struct RunWorkflowInputs {
  db::Database db;
  llm::Client client;
  int64_t workflow_id = 0;
  ui::Signal<std::string> status_text;
  ui::Signal<bool> is_running;
  WorkflowRunsResource runs;
  engine::QueryRunner engine = engine::default_query_runner();
  RunHistoryLists history;
};

// Marks the page running, shows "Running workflow..." and starts the task.
void on_run_workflow(RunWorkflowInputs inputs);

// Awaits the run, reloading the run list and the history lists whenever the
// run has written, and reports it: a run recorded "failed" as "Workflow run {}
// failed: {}", another recorded run as "Workflow run {} completed.", an error
// as "Workflow run failed: {}"; then reloads the lists once more and clears
// is_running.
ui::Task<void> run_workflow_task(RunWorkflowInputs inputs);

}  // namespace kestrune::screens::workflows
