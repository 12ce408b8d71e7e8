/*
 * Renders the controls on a work item's card: open, use and run on one row, then a button for each
 * status offered. Tones, labels and the disabled flag are worked out at render time from the
 * record's status, the opened work item and the generating flag. The click handlers share one copy
 * of the state and record; opening sets the workspace signal directly, and the other clicks go on
 * to functions that do the work.
 */
#include "screens/work_items/work_item_cards.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_runner.h"
#include "screens/work_items/work_item_status.h"
#include "ui/display_helpers.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kestrune::screens::work_items {
namespace {

// The order here is the order on the card. Each status handler keeps one of these views until it
// is clicked, which works because they point to string literals.
constexpr std::string_view kStatusButtons[] = {"queued", "in_progress", "done", "blocked"};
constexpr std::string_view kCurrentStatusTone = "border-emerald-200 bg-emerald-50 text-emerald-700";
constexpr std::string_view kOtherStatusTone =
    "border-slate-200 bg-white text-slate-600 hover:border-emerald-200 hover:text-emerald-700";
constexpr std::string_view kOpenTone = "border-violet-200 bg-white text-violet-700";
constexpr std::string_view kClosedTone =
    "border-slate-200 bg-white text-slate-700 hover:border-violet-200 hover:text-violet-700";

}  // namespace

// A queued item counts as a retry even if it has never run, whereas "in_progress" does not and
// gets "Run Now".
bool is_retry_status(std::string_view status) { return status == "done" || status == "queued" || status == "blocked"; }

// Generating outranks retry mode: with both true the face is the disabled "Running", not "Retry".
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
  // Compares ids rather than whole records, so the card still reads "Session Open" when the opened
  // copy has a different status or metadata.
  const bool open = opened && opened->id == w.id;
  const RunButtonFace run = run_button_face(ws.is_generating(), is_retry_status(w.status));
  const engine::QueryRunner engine = work_item_engine();
  // One copy of the handles and the record for all the handlers of the row.
  auto shared = std::make_shared<const std::pair<WorkspaceState, backend::WorkItemRecord>>(ws, w);

  std::vector<Element> buttons;
  buttons.reserve(3);
  buttons.push_back(action_button(
      {open ? kOpenTone : kClosedTone, "visibility", open ? "Session Open" : "Open Session", "work-item-open"},
      [shared](Event&) { shared->first.workspace_work_item.set(shared->second); }));
  buttons.push_back(action_button({kSlateButton, "play_arrow", "Use in Composer", "work-item-use"},
                                  [shared](Event&) { use_work_item_in_composer(shared->first, shared->second); }));
  // The label can go in as a literal because `run_button_face` returns views of string constants,
  // not of the local `run`.
  buttons.push_back(
      action_button({run.tone, run.icon, Str::literal(run.label), "work-item-run", run.disabled},
                    [shared, engine](Event&) { on_run_work_item(shared->first, shared->second, engine); }));
  std::vector<Element> statuses;
  statuses.reserve(std::size(kStatusButtons));
  for (std::string_view status : kStatusButtons) {
    // The empty icon makes these buttons text only. The current status is just toned differently:
    // its button stays enabled, and a status outside the four highlights none.
    statuses.push_back(action_button({status == w.status ? kCurrentStatusTone : kOtherStatusTone, "",
                                      humanize_label(status), "work-item-status-button"},
                                     [shared, status](Event&) {
                                       spawn_work_item_status_change(shared->first, shared->second,
                                                                     std::string(status));
                                     }));
  }
  // The actions on one row, the status choices on the next: a narrow card does not scatter them.
  return div(cls("flex flex-col gap-2"), test_id("work-item-card-actions"),
             div(cls("flex flex-wrap gap-2"), std::move(buttons)),
             div(cls("flex flex-wrap gap-1.5"), std::move(statuses)));
}

}  // namespace kestrune::screens::work_items
