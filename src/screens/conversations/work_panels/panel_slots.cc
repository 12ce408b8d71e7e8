/*
 * Fills the workspace's slots by wrapping the work-item and artifact components with the props
 * they take. Most slots just pass the record and the workspace bundle on. The work-item session
 * also has to choose where its events come from: the list shared by the screen when its item is
 * the opened one, or a list it loads into its own signal.
 */
#include "screens/conversations/work_panels/panel_slots.h"

#include "screens/conversations/loaders.h"
#include "screens/conversations/work_panels/workspace_loaders.h"
#include "screens/work_items/artifact_cards.h"
#include "screens/work_items/artifact_workbench.h"
#include "screens/work_items/work_item_cards.h"
#include "screens/work_items/work_item_panel.h"
#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens::conversations {

using namespace work_items;

namespace {

struct WorkItemSessionPanelProps {
  backend::WorkItemRecord item;
  WorkspaceState ws;
  bool operator==(const WorkItemSessionPanelProps&) const = default;
};

using EventList = std::optional<std::vector<backend::WorkItemEventRecord>>;

ui::Task<void> load_session_events(bool opened, db::Database db, int64_t id, ui::Signal<EventList> target) {
  if (opened) co_return;  // the screen's loader holds the opened item's events
  auto loading = keep_if_changed(load_work_item_events(std::move(db), id), std::move(target));
  co_await std::move(loading);
}

// The opened work item's events are the screen's; any other session reads its
// own item's events, again on every refresh, so each tab counts its own.
ui::Element WorkItemSessionPanel(const WorkItemSessionPanelProps& props) {
  const WorkspaceState& ws = props.ws;
  auto own_events = ui::use_signal<EventList>();
  // The resource reads both signals itself, so a refresh or a change of the opened item starts the
  // load again. The tick's value does not matter, hence the cast; dropping the read would leave
  // the panel's own events stale after a refresh.
  ui::use_resource([ws, id = props.item.id, own_events] {
    (void)ws.refresh_tick();
    const auto& open = ws.workspace_work_item();
    return load_session_events(open && open->id == id, ws.database, id, own_events);
  });
  const auto& open = ws.workspace_work_item();
  // This test must agree with the one in the resource above, or the panel would show a list that
  // nobody fills for it. With item 7 opened, the session of item 7 shows the screen's events and
  // the session of item 9 shows its own.
  const auto& events = open && open->id == props.item.id ? ws.work_item_events() : own_events();
  std::vector<backend::WorkItemEventRecord> shown;
  // Events that have not loaded yet are passed on as an empty list, so the panel below cannot tell
  // loading from none.
  if (events) shown = *events;
  return ui::component(WorkItemWorkspacePanel, WorkItemWorkspacePanelProps{props.item, std::move(shown), ws});
}

}  // namespace

ui::Element work_item_session_panel(const WorkspaceState& ws, const backend::WorkItemRecord& item,
                                    const OpenPathAction&) {
  return ui::component(WorkItemSessionPanel, WorkItemSessionPanelProps{item, ws});
}

ui::Element artifact_session_panel(const WorkspaceState& ws, const backend::ArtifactRecord& artifact,
                                   const OpenPathAction& open_path) {
  return ui::component(ArtifactWorkbenchPanel, ArtifactWorkbenchPanelProps{artifact, ws, open_path});
}

ui::Element work_item_card_body(const WorkspaceState& ws, const backend::WorkItemRecord& item, bool) {
  // The lambda is called on the spot and builds the children in display order, header before
  // actions.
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
