/*
 * Combines a work item with the runtime metadata derived from it into one panel: header, actions,
 * a section for blocked items, and the event timeline.
 */
#include "screens/work_items/work_item_panel.h"

#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/work_item_cards.h"

namespace kestrune::screens::work_items {

ui::Element WorkItemWorkspacePanel(const WorkItemWorkspacePanelProps& props) {
  using namespace ui;
  const auto& w = props.work_item;
  // Not const, because three of its fields are moved into the header props below; nothing may read
  // those fields after that point.
  WorkItemRuntimeMetadata m = work_item_runtime_metadata(w);
  // A missing id list counts as 0, the same as an empty one.
  const size_t artifact_count = m.latest_artifact_ids ? m.latest_artifact_ids->size() : 0;
  // Stays a default Element unless the status is exactly "blocked", and is passed to the div
  // either way.
  Element blocked;
  if (w.status == "blocked") {
    blocked = component(WorkItemBlockedResolution, WorkItemBlockedResolutionProps{w, props.ws});
  }
  return div(
      cls("space-y-4 rounded-3xl border border-slate-200 bg-gradient-to-br from-white via-slate-50 to-blue-50/40 "
          "p-5 shadow-sm"),
      test_id("work-item-workspace-panel"),
      component(WorkItemPanelHeader, WorkItemPanelHeaderProps{w, m.latest_run_id, std::move(m.latest_response_excerpt),
                                                              std::move(m.latest_run_status),
                                                              std::move(m.last_executed_at), artifact_count}),
      component(WorkItemPanelActions, WorkItemPanelActionsProps{w, props.ws, is_retry_status(w.status)}),
      std::move(blocked), component(WorkItemEventTimeline, WorkItemEventTimelineProps{props.events}));
}

}  // namespace kestrune::screens::work_items
