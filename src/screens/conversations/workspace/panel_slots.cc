/*
 * Each function fills one place in the conversation workspace by packing its arguments into the
 * props of a work_items component. Only the session panel of a work item makes a choice first,
 * about which events it may show.
 */
#include "screens/conversations/workspace/panel_slots.h"

#include "screens/work_items/artifact_cards.h"
#include "screens/work_items/artifact_workbench.h"
#include "screens/work_items/work_item_cards.h"
#include "screens/work_items/work_item_panel.h"

#include <utility>

namespace kestrune::screens::conversations {

using namespace work_items;

ui::Element work_item_session_panel(const WorkspaceState& ws, const backend::WorkItemRecord& item,
                                    const OpenPathAction&) {
  // The events are those of the opened work item; another item's panel waits for its own.
  const auto& open = ws.workspace_work_item();
  // The events can still be without a value, which is why they are tested before the copy below.
  const auto& events = ws.work_item_events();
  std::vector<backend::WorkItemEventRecord> shown;
  // With item 9 open and the panel of item 7 being built, the ids differ and the panel gets an
  // empty list instead of the events of item 9.
  if (open && open->id == item.id && events) shown = *events;
  return ui::component(WorkItemWorkspacePanel, WorkItemWorkspacePanelProps{item, std::move(shown), ws});
}

ui::Element artifact_session_panel(const WorkspaceState& ws, const backend::ArtifactRecord& artifact,
                                   const OpenPathAction& open_path) {
  return ui::component(ArtifactWorkbenchPanel, ArtifactWorkbenchPanelProps{artifact, ws, open_path});
}

ui::Element work_item_card_body(const WorkspaceState& ws, const backend::WorkItemRecord& item, bool) {
  return ui::fragment([&] {
    std::vector<ui::Element> parts;
    parts.push_back(ui::component(WorkItemCardHeader, work_item_card_header_props(item)));
    parts.push_back(ui::component(WorkItemCardActions, WorkItemCardActionsProps{item, ws}));
    return parts;
  }());
}

ui::Element recent_artifacts_slot(const WorkspaceState& ws, const std::vector<backend::ArtifactRecord>& artifacts,
                                  const OpenPathAction& open_path) {
  return ui::component(RecentArtifactsPanel, RecentArtifactsPanelProps{artifacts, ws, open_path});
}

}  // namespace kestrune::screens::conversations
