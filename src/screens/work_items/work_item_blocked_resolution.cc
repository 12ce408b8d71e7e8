/*
 * Renders the amber box with two ways on from a blocked work item, investigating it or handing it
 * off. It does not check the status itself, so whoever places the box decides when it belongs.
 */
#include "screens/work_items/work_item_panel.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_status.h"

namespace kestrune::screens::work_items {

ui::Element WorkItemBlockedResolution(const WorkItemBlockedResolutionProps& props) {
  using namespace ui;
  // These are only references into `props`. The click handlers below capture copies of both,
  // because a click comes after this function has returned.
  const auto& ws = props.ws;
  const auto& w = props.work_item;
  return div(cls("space-y-3 rounded-2xl border border-amber-200 bg-amber-50 px-4 py-3"),
             test_id("work-item-blocked-resolution"), caption("Blocked Resolution", "text-amber-600"),
             p(cls("text-sm text-amber-800"),
               "This work item is blocked. Retry with the latest artifacts, hand it off, or seed the composer with "
               "an investigation prompt."),
             div(cls("flex flex-wrap gap-2"),
                 action_button({kBlueButton, "manage_search", "Investigate", "work-item-investigate"},
                               [ws, w](Event&) { on_investigate_blocked(ws, w); }),
                 action_button({"border-violet-200 bg-violet-50 text-violet-700 hover:bg-violet-100",
                                "forward_to_inbox", "Create Handoff", "work-item-create-handoff"},
                               [ws, w](Event&) { on_create_handoff(ws, w); })));
}

}  // namespace kestrune::screens::work_items
