// WorkflowAutomation: the page of "/workflows". On the left the stored
// workflows with a button that creates one; on the right the editor of the
// selected workflow, or an invitation to select one. The page owns the state
// the editor works on: the workflow list, the selection, the selected
// workflow's steps and runs, the status line and the running flag.
#pragma once

#include "ui/element.h"

namespace kestrune::screens::workflows {

ui::Element WorkflowAutomation();

}  // namespace kestrune::screens::workflows
