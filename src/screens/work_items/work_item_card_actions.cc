#include "screens/work_items/work_item_cards.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_runner.h"
#include "screens/work_items/work_item_status.h"
#include "ui/display_helpers.h"

#include <vector>

namespace kestrune::screens::work_items {
namespace {

constexpr std::string_view kStatusButtons[] = {"queued", "in_progress", "done", "blocked"};
constexpr std::string_view kCurrentStatusTone = "border-emerald-200 bg-emerald-50 text-emerald-700";
constexpr std::string_view kOtherStatusTone =
    "border-slate-200 bg-white text-slate-600 hover:border-emerald-200 hover:text-emerald-700";
constexpr std::string_view kOpenTone = "border-violet-200 bg-white text-violet-700";
constexpr std::string_view kClosedTone =
    "border-slate-200 bg-white text-slate-700 hover:border-violet-200 hover:text-violet-700";

}  // namespace

bool is_retry_status(std::string_view status) {
  return status == "done" || status == "queued" || status == "blocked";
}

RunButtonFace run_button_face(bool generating, bool retry_mode) {
  if (generating) return {"hourglass_top", "Running", kBusyButton, true};
  if (retry_mode) return {"replay", "Retry", kBlueButton, false};
  return {"smart_toy", "Run Now", kBlueButton, false};
}

ui::Element WorkItemCardActions(const WorkItemCardActionsProps& props) {
  using namespace ui;
  const auto& ws = props.ws;
  const auto& w = props.work_item;
  const auto& opened = ws.workspace_work_item();
  const bool open = opened && opened->id == w.id;
  const RunButtonFace run = run_button_face(ws.is_generating(), is_retry_status(w.status));
  const WorkItemEngine engine = work_item_engine();

  std::vector<Element> buttons;
  buttons.push_back(action_button({open ? kOpenTone : kClosedTone, "visibility", open ? "Session Open" : "Open Session",
                                   "work-item-open"},
                                  [ws, w](Event&) { ws.workspace_work_item.set(w); }));
  buttons.push_back(action_button({kSlateButton, "play_arrow", "Use in Composer", "work-item-use"},
                                  [ws, w](Event&) { use_work_item_in_composer(ws, w); }));
  buttons.push_back(action_button({run.tone, run.icon, Str::literal(run.label), "work-item-run", run.disabled},
                                  [ws, w, engine](Event&) { on_run_work_item(ws, w, engine); }));
  for (std::string_view status : kStatusButtons) {
    buttons.push_back(action_button(
        {status == w.status ? kCurrentStatusTone : kOtherStatusTone, "", humanize_label(status),
         "work-item-status-button"},
        [ws, w, status](Event&) { spawn_work_item_status_change(ws, w, std::string(status)); }));
  }
  return div(cls("flex flex-wrap gap-2"), test_id("work-item-card-actions"), std::move(buttons));
}

}  // namespace kestrune::screens::work_items
