// The side panel of the conversation's work items, one card each; the card
// of the work item open in the workspace is highlighted. While the pointer is
// over the board the cards keep the places they had when it came in (so a
// second click lands on the card it was aimed at); the stored order returns
// when the pointer leaves.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <cstdint>
#include <vector>

namespace kestrune::screens::conversations {

// The cards in the order shown: the items in `held` order (ids no longer
// listed dropped), then the items `held` lacks, in list order.
std::vector<const backend::WorkItemRecord*> held_board_order(const std::vector<backend::WorkItemRecord>& items,
                                                             const std::vector<int64_t>& held);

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
