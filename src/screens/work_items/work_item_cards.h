// The parts of a work item's card on the workboard, and the status badge
// that the workspace panel shares. The workboard's `WorkItemCard` colours
// itself and renders, top to bottom:
//
//   component(WorkItemCardHeader, work_item_card_header_props(item))
//   component(WorkItemCardActions, WorkItemCardActionsProps{item, ws})
//
// with `ws` the conversations screen's state bundle.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::screens::work_items {

// The pill's tone classes for a work item or run status.
std::string_view work_item_status_tone(std::string_view status);

struct WorkItemStatusBadgeProps {
  std::string status;
  bool operator==(const WorkItemStatusBadgeProps&) const = default;
};
ui::Element WorkItemStatusBadge(const WorkItemStatusBadgeProps& props);

// What the work item is and how its latest run went.
struct WorkItemCardHeaderProps {
  backend::WorkItemRecord work_item;
  std::optional<int64_t> latest_run_id;
  std::optional<std::string> latest_run_status;
  std::optional<std::string> latest_response_excerpt;
  std::optional<std::string> last_executed_at;
  size_t latest_artifact_count = 0;
  bool operator==(const WorkItemCardHeaderProps&) const = default;
};
// The header's props from the work item's runtime metadata.
WorkItemCardHeaderProps work_item_card_header_props(const backend::WorkItemRecord& work_item);
ui::Element WorkItemCardHeader(const WorkItemCardHeaderProps& props);

// Open, use in composer, run, and the four status buttons.
struct WorkItemCardActionsProps {
  backend::WorkItemRecord work_item;
  WorkspaceState ws;
  bool operator==(const WorkItemCardActionsProps&) const = default;
};
ui::Element WorkItemCardActions(const WorkItemCardActionsProps& props);

// The run button's face: "Running" (disabled) while a run is with the engine,
// else "Retry" or "Run Now".
struct RunButtonFace {
  std::string_view icon;
  std::string_view label;
  std::string_view tone;
  bool disabled = false;
};
RunButtonFace run_button_face(bool generating, bool retry_mode);
// "done", "queued" and "blocked" are retried; anything else is run.
bool is_retry_status(std::string_view status);

}  // namespace kestrune::screens::work_items
