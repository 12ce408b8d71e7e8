// The work item's workspace panel: header with prompt and latest result,
// actions, the blocked-resolution box and the activity timeline. The
// conversations screen's deck shows it for an active work item session,
// keyed by the session key:
//
//   keyed(key, component(WorkItemWorkspacePanel,
//                         WorkItemWorkspacePanelProps{item, events_of_item, ws}))
//
// `events` are the work item's events as the screen loaded them (newest first).
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::work_items {

struct WorkItemWorkspacePanelProps {
  backend::WorkItemRecord work_item;
  std::vector<backend::WorkItemEventRecord> events;
  WorkspaceState ws;
  bool operator==(const WorkItemWorkspacePanelProps&) const = default;
};
ui::Element WorkItemWorkspacePanel(const WorkItemWorkspacePanelProps& props);

// The parts, each placed by the panel.
struct WorkItemPanelHeaderProps {
  backend::WorkItemRecord work_item;
  std::optional<int64_t> latest_run_id;
  std::optional<std::string> latest_response_excerpt;
  std::optional<std::string> latest_run_status;
  std::optional<std::string> last_executed_at;
  size_t latest_artifact_count = 0;
  bool operator==(const WorkItemPanelHeaderProps&) const = default;
};
ui::Element WorkItemPanelHeader(const WorkItemPanelHeaderProps& props);

struct WorkItemPanelActionsProps {
  backend::WorkItemRecord work_item;
  WorkspaceState ws;
  bool retry_mode = false;
  bool operator==(const WorkItemPanelActionsProps&) const = default;
};
ui::Element WorkItemPanelActions(const WorkItemPanelActionsProps& props);

struct WorkItemBlockedResolutionProps {
  backend::WorkItemRecord work_item;
  WorkspaceState ws;
  bool operator==(const WorkItemBlockedResolutionProps&) const = default;
};
ui::Element WorkItemBlockedResolution(const WorkItemBlockedResolutionProps& props);

struct WorkItemEventTimelineProps {
  std::vector<backend::WorkItemEventRecord> events;
  bool operator==(const WorkItemEventTimelineProps&) const = default;
};
ui::Element WorkItemEventTimeline(const WorkItemEventTimelineProps& props);

}  // namespace kestrune::screens::work_items
