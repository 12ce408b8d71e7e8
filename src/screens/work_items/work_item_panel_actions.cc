/*
 * Builds the button row of an open work item, with each handler bound at render time to the
 * workspace and record it was drawn with. A click hands these to the runner, the status code or
 * the clipboard helper; this code writes no state itself. The run button's face depends on whether
 * a run is going on and on the retry mode.
 */
#include "screens/work_items/work_item_panel.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_cards.h"
#include "screens/work_items/work_item_runner.h"
#include "screens/work_items/work_item_status.h"
#include "ui/display_helpers.h"

#include <memory>
#include <utility>
#include <vector>

namespace kestrune::screens::work_items {
namespace {

constexpr std::string_view kVioletButton = "border-violet-200 bg-violet-50 text-violet-700 hover:bg-violet-100";
constexpr std::string_view kAmberButton = "border-amber-200 bg-amber-50 text-amber-700 hover:bg-amber-100";
constexpr std::string_view kEmeraldButton = "border-emerald-200 bg-emerald-50 text-emerald-700 hover:bg-emerald-100";

}  // namespace

ui::Element WorkItemPanelActions(const WorkItemPanelActionsProps& props) {
  using namespace ui;
  const auto& ws = props.ws;
  const auto& w = props.work_item;
  const RunButtonFace run = run_button_face(ws.is_generating(), props.retry_mode);
  // Looked up while rendering, because the context is read here; the click handler keeps its own
  // copy of the result.
  const engine::QueryRunner engine = work_item_engine();
  // Four handlers share this one const copy. They run after this call has returned, when the
  // references into props may no longer hold.
  auto shared = std::make_shared<const std::pair<WorkspaceState, backend::WorkItemRecord>>(ws, w);

  std::vector<Element> buttons;
  buttons.push_back(action_button({kVioletButton, "edit_note", "Use in Composer", "work-item-panel-use"},
                                  [shared](Event&) { use_work_item_in_composer(shared->first, shared->second); }));
  // The disabled face is just the look: on_run_work_item checks is_generating again at the click.
  buttons.push_back(
      action_button({run.tone, run.icon, Str::literal(run.label), "work-item-panel-run", run.disabled},
                    [shared, engine](Event&) { on_run_work_item(shared->first, shared->second, engine); }));
  buttons.push_back(
      action_button({kSlateButton, "content_copy", "Copy Prompt", "work-item-copy-prompt"}, on_copy_text(w.prompt)));
  buttons.push_back(
      action_button({kAmberButton, "pause_circle", "Mark Blocked", "work-item-mark-blocked"},
                    [shared](Event&) { spawn_work_item_status_change(shared->first, shared->second, "blocked"); }));
  buttons.push_back(action_button({kEmeraldButton, "task_alt", "Mark Done", "work-item-mark-done"}, [shared](Event&) {
    spawn_work_item_status_change(shared->first, shared->second, "done");
  }));
  return div(cls("flex flex-wrap gap-2"), test_id("work-item-panel-actions"), std::move(buttons));
}

}  // namespace kestrune::screens::work_items
