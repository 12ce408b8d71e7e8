// One step of the workflow editor, edited in place: enabled, order, name and
// prompt save as typed (one write at a time per step, always the newest
// values); the delete button removes the step at once. An order text that is
// not a whole number saves nothing and keeps a red border until it is one.
#pragma once

#include "backend/workflows.h"
#include "screens/workflows/workflow_edits.h"
#include "ui/element.h"

namespace kestrune::screens::workflows {

struct WorkflowStepCardProps {
  backend::WorkflowStepRecord step;
  StepsResource steps;
  bool operator==(const WorkflowStepCardProps&) const = default;
};
ui::Element WorkflowStepCard(const WorkflowStepCardProps& props);

}  // namespace kestrune::screens::workflows
