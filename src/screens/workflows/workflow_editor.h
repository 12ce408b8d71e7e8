// WorkflowEditor: the editor of the selected workflow. Its fields show what
// is typed at once and save it once typing pauses or the field loses the focus
// (one write at a time per workflow, always the newest values), its run button
// starts the run, and beside the steps it shows the run history. It keeps no
// copy of the workflow beyond the edits still being saved: a saved change
// shows once the page's list has reloaded.
#pragma once

#include "backend/workflows.h"
#include "screens/workflows/workflow_edits.h"
#include "screens/workflows/workflow_run_task.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <string>

namespace kestrune::screens::workflows {

struct WorkflowEditorProps {
  backend::WorkflowRecord workflow;
  StepsResource steps;
  WorkflowRunsResource runs;
  WorkflowsResource workflows;
  ui::Signal<std::string> status_text;
  ui::Signal<bool> is_running;
  bool operator==(const WorkflowEditorProps&) const = default;
};
ui::Element WorkflowEditor(const WorkflowEditorProps& props);

// The status line's tone: red when the text holds "failed" in any case.
std::string_view status_line_tone(std::string_view status_text);

}  // namespace kestrune::screens::workflows
