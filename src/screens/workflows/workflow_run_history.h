// WorkflowRunHistory: the editor's history column. The runs of the workflow
// (newest first, one selected), the selected run's summary, the output of
// each of its steps and the engine's trace behind it. The editor owns the
// selections and the loaders; this column only shows them and writes the run
// selection when a row is clicked.
#pragma once

#include "backend/execution_runs.h"
#include "backend/workflows.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::screens::workflows {

struct WorkflowRunHistoryProps {
  std::vector<backend::WorkflowRunRecord> runs;
  ui::Signal<std::optional<int64_t>> selected_run_id;
  ui::Signal<std::optional<int64_t>> selected_execution_run_id;
  ui::Resource<std::vector<backend::ExecutionRunRecord>> executions;
  ui::Resource<std::vector<backend::ExecutionEventRecord>> events;
  ui::Resource<std::vector<backend::WorkflowStepRunRecord>> step_runs;
  bool operator==(const WorkflowRunHistoryProps&) const = default;
};
ui::Element WorkflowRunHistory(const WorkflowRunHistoryProps& props);

}  // namespace kestrune::screens::workflows
