/*
 * Starts a workflow run from the editor and carries it through to a final status line.
 * on_run_workflow raises the running flag and spawns the coroutine, which awaits the run, reads
 * its stored row back and words the result from it. Both exits reload the lists before they clear
 * the flag.
 */
#include "screens/workflows/workflow_run_task.h"

#include "db/async.h"
#include "screens/workspace/workspace_refresh.h"

#include <fmt/format.h>

#include <utility>

namespace kestrune::screens::workflows {

void on_run_workflow(RunWorkflowInputs inputs) {
  inputs.is_running.set(true);
  inputs.status_text.set("Running workflow...");
  // inputs is moved away here, so both signals have to be set first. The coroutine takes its own
  // copy by value and does not depend on the lambda staying alive.
  ui::spawn_app([inputs = std::move(inputs)] { return run_workflow_task(inputs); });
}

ui::Task<void> run_workflow_task(RunWorkflowInputs inputs) {
  auto reload = [runs = inputs.runs, history = inputs.history] {
    restart_if_set(runs);
    restart_if_set(history.executions);
    restart_if_set(history.events);
    restart_if_set(history.step_runs);
  };
  auto running = run_workflow(inputs.db, inputs.client, inputs.workflow_id, inputs.engine, reload);
  Result<int64_t> outcome = co_await std::move(running);
  if (!outcome) {
    inputs.status_text.set(fmt::format("Workflow run failed: {}", outcome.error().to_string()));
    reload();  // a run may have been opened before the error
    inputs.is_running.set(false);
    co_return;
  }
  const int64_t run_id = *outcome;
  // "completed" only says the run was recorded to its end: its row says how.
  auto find_run = [run_id](db::Connection& c) { return backend::find_workflow_run(c, run_id); };
  auto stored = co_await db::run(inputs.db, std::move(find_run));
  // Tested in this order: the lookup succeeded, a row was found, and only then is its status read.
  if (stored && *stored && (*stored)->status == "failed") {
    inputs.status_text.set(
        fmt::format("Workflow run {} failed: {}", run_id, (*stored)->error_message.value_or(std::string())));
  } else {
    inputs.status_text.set(fmt::format("Workflow run {} completed.", run_id));
  }
  reload();
  inputs.is_running.set(false);
}

}  // namespace kestrune::screens::workflows
