/*
 * Draws the open workspace sessions as a row of tabs with the active session's panel beneath. The
 * stored active key is resolved once against the open sessions, and that one result both
 * highlights a tab and picks the panel, so the two agree. Sessions carry just a kind and an id
 * here; titles and panels come from looking the id up in the loaded rows, which may no longer hold
 * it. Selecting and closing go through handlers that are given the shared signals.
 */
#include "screens/conversations/work_panels/session_deck.h"

#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens::conversations {
namespace {

// Returns a pointer into the caller's vector, valid while that vector is unchanged, or null when
// no row has the id. Should ids repeat, the first row wins.
template <class Row>
const Row* find_row(const std::vector<Row>& rows, int64_t id) {
  for (const auto& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

ui::Element unavailable(ui::Str text) {
  using namespace ui;
  return div(cls("rounded-2xl border border-dashed border-slate-300 bg-white px-4 py-6 text-center text-xs "
                 "text-slate-500"),
             test_id("session-unavailable"), std::move(text));
}

}  // namespace

std::string session_tab_label(const WorkspaceSelection& selection,
                              const std::vector<backend::ArtifactRecord>& artifacts,
                              const std::vector<backend::WorkItemRecord>& work_items) {
  if (selection.kind == WorkspaceSelection::Kind::kWorkItem) {
    if (const auto* item = find_row(work_items, selection.id)) return item->title;
    // The tab keeps a usable name when its row is not loaded: id 12 becomes "Work Item 12".
    return "Work Item " + std::to_string(selection.id);
  }
  if (const auto* artifact = find_row(artifacts, selection.id)) return artifact->label;
  return "Artifact " + std::to_string(selection.id);
}

ui::Element WorkspaceSessionTab(const WorkspaceSessionTabProps& props) {
  using namespace ui;
  const std::string key = workspace_selection_key(props.selection);
  const bool active = props.active_key == key;
  return div(
      cls(active ? Str("flex items-center gap-1 rounded-full border border-blue-200 bg-blue-50 py-0.5 pl-3 pr-1 "
                       "text-blue-700")
                 : Str("flex items-center gap-1 rounded-full border border-slate-200 bg-white py-0.5 pl-3 pr-1 "
                       "text-slate-700")),
      test_id("session-tab"), data("active", active ? "true" : "false"),
      button(cls("max-w-[16rem] truncate text-[11px] font-bold uppercase tracking-wide"), test_id("session-tab-label"),
             on_click([a = props.active_session_key, key] { on_session_tab_select(a, key); }),
             session_tab_label(props.selection, props.artifacts, props.work_items)),
      button(cls("flex size-5 items-center justify-center rounded-full hover:bg-slate-200"),
             test_id("session-tab-close"), title("Close"),
             on_click([snapshot = props.sessions, key, open = props.open_sessions, a = props.active_session_key] {
               // The handler gets the sessions as they were when this tab was rendered, along with
               // the live signals it may have to update.
               on_session_tab_close(snapshot, key, open, a);
             }),
             material_icon("close", 14)));
}

ui::Element WorkspaceSessionDeck(const WorkspaceSessionDeckProps& props) {
  using namespace ui;
  const WorkspaceState& ws = props.ws;
  // Reading the signal through a call here makes the deck render again when another tab is chosen.
  const std::optional<std::string> resolved = resolve_active_session_key(ws.active_session_key(), props.sessions);

  std::vector<Element> tabs;
  // Points into props.sessions, so it must not outlive this render. It stays null when no session
  // has the resolved key, and then no panel is drawn.
  const WorkspaceSelection* matched = nullptr;
  for (const auto& s : props.sessions) {
    // Testing for an earlier match first keeps the first session with the key, and skips building
    // further keys once it is found.
    if (!matched && resolved && workspace_selection_key(s) == *resolved) matched = &s;
    tabs.push_back(
        component(WorkspaceSessionTab, WorkspaceSessionTabProps{s, props.sessions, props.artifacts, props.work_items,
                                                                resolved, ws.open_sessions, ws.active_session_key}));
  }

  Element panel;
  if (matched) {
    const std::string key = workspace_selection_key(*matched);
    if (matched->kind == WorkspaceSelection::Kind::kWorkItem) {
      const auto* item = find_row(props.work_items, matched->id);
      // The session key gives the panel its own identity. Without it, switching between two work
      // items could reuse one component, and events loaded for the first item could appear under
      // the second.
      panel = item ? keyed(Str(key), work_item_session_panel(ws, *item, props.open_path))
                   : unavailable("This work item is no longer available in the current conversation state.");
    } else {
      // Anything that is not a work item is treated as an artifact, as in the tab label; a new
      // kind would need a branch in both places.
      const auto* artifact = find_row(props.artifacts, matched->id);
      panel = artifact ? keyed(Str(key), artifact_session_panel(ws, *artifact, props.open_path))
                       : unavailable("This artifact is no longer available in the current conversation state.");
    }
  }

  return div(cls("flex flex-col gap-3"), test_id("session-deck"),
             div(cls("flex items-start justify-between gap-4"),
                 div(div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Workspace Sessions"),
                     p(cls("text-xs text-slate-500"),
                       "Keep artifact and work-item contexts open as switchable task surfaces.")),
                 span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), test_id("session-count"),
                      std::to_string(props.sessions.size()) + " open")),
             div(cls("flex flex-wrap gap-2"), std::move(tabs)), std::move(panel));
}

}  // namespace kestrune::screens::conversations
