// One workflow of the page's list: a click selects it; its delete button
// deletes it at once (the click does not reach the card).
#pragma once

#include "backend/workflows.h"
#include "db/database.h"
#include "screens/workflows/workflow_edits.h"
#include "ui/element.h"

namespace kestrune::screens::workflows {

struct WorkflowListCardProps {
  backend::WorkflowRecord workflow;
  bool selected = false;
  db::Database db;
  WorkflowsResource workflows;
  SelectedId selected_workflow_id;
  bool operator==(const WorkflowListCardProps&) const = default;
};
ui::Element WorkflowListCard(const WorkflowListCardProps& props);

}  // namespace kestrune::screens::workflows
