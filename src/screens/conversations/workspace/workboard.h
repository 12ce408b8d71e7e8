// The side panel of the conversation's work items, one card each; the card
// of the work item open in the workspace is highlighted.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <vector>

namespace kestrune::screens::conversations {

struct WorkboardPanelProps {
  std::vector<backend::WorkItemRecord> work_items;
  WorkspaceState ws;
  bool operator==(const WorkboardPanelProps&) const = default;
};
ui::Element WorkboardPanel(const WorkboardPanelProps& props);

struct WorkItemCardProps {
  backend::WorkItemRecord item;
  WorkspaceState ws;
  bool operator==(const WorkItemCardProps&) const = default;
};
ui::Element WorkItemCard(const WorkItemCardProps& props);

}  // namespace kestrune::screens::conversations
