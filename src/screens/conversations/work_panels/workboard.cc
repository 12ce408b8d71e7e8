/*
 * Shows the work items as a board of cards and keeps their order steady while the pointer is over
 * it. Entering the board stores the current ids in a signal; renders then list the cards in that
 * stored order, and leaving clears it so the order of the props returns. Card contents still come
 * from the current props, so a held board shows fresh data in old positions.
 */
#include "screens/conversations/work_panels/workboard.h"

#include "screens/conversations/work_panels/panel_slots.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

#include <algorithm>
#include <utility>

namespace kestrune::screens::conversations {

ui::Element WorkItemCard(const WorkItemCardProps& props) {
  using namespace ui;
  const auto& open = props.ws.workspace_work_item();
  const bool selected = open && open->id == props.item.id;
  return div(
      cls(selected ? Str("flex flex-col gap-2 rounded-2xl border border-violet-300 bg-violet-50/60 p-3 shadow-sm")
                   : Str("flex flex-col gap-2 rounded-2xl border border-slate-200 bg-slate-50/60 p-3")),
      test_id("work-item-card"), data("selected", selected ? "true" : "false"),
      work_item_card_body(props.ws, props.item, selected));
}

// Returns pointers into items, so the caller must keep that vector alive and unchanged while using
// them. Held ids come first, ids that have left are skipped and new items go to the end: items 5,
// 2, 9 with held 2, 7, 5 give 2, 5, 9. An empty held list leaves the order as it is.
std::vector<const backend::WorkItemRecord*> held_board_order(const std::vector<backend::WorkItemRecord>& items,
                                                             const std::vector<int64_t>& held) {
  std::vector<const backend::WorkItemRecord*> shown;
  shown.reserve(items.size());
  for (int64_t id : held) {
    auto it = std::find_if(items.begin(), items.end(), [id](const auto& item) { return item.id == id; });
    if (it != items.end()) shown.push_back(&*it);
  }
  for (const auto& item : items) {
    if (std::find(held.begin(), held.end(), item.id) == held.end()) shown.push_back(&item);
  }
  return shown;
}

ui::Element WorkboardPanel(const WorkboardPanelProps& props) {
  using namespace ui;
  // The order the pointer found; empty while it is elsewhere.
  auto held = use_signal<std::vector<int64_t>>();
  // Captures a copy of the items, because the handler runs after this render, when the props may
  // be gone.
  auto order_now = [items = props.work_items] {
    std::vector<int64_t> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
  };
  const auto& held_ids = held();
  // Created before the branch on an empty board, so the hooks run in the same order on each
  // render.
  auto show_all = use_signal<bool>(false);
  Element body;
  if (props.work_items.empty()) {
    body = div(cls("rounded-2xl border border-dashed border-slate-300 bg-slate-50/60 px-4 py-4 text-xs text-slate-500"),
               test_id("workboard-empty"),
               "No work items yet. Create one from an artifact surface to turn a prompt into a tracked unit of work.");
  } else {
    std::vector<Element> cards;
    for (const auto* item : held_board_order(props.work_items, held_ids)) {
      // Keyed by item id, so a card keeps its identity when its position changes.
      cards.push_back(
          keyed(Str(std::to_string(item->id)), component(WorkItemCard, WorkItemCardProps{*item, props.ws})));
    }
    body = div(cls("flex flex-col gap-2"), first_rows(std::move(cards), 3, show_all));
  }
  return div(cls("border-b border-l border-slate-200 bg-white/80 px-5 py-4"), test_id("workboard"),
             on_mouseenter([held, order_now] { held.set(order_now()); }), on_mouseleave([held] {
               // Peek reads the signal without subscribing, and the test avoids setting it when
               // nothing is held.
               if (!held.peek().empty()) held.set({});
             }),
             div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Workboard"),
             h3(cls("mb-3 mt-1 text-sm font-bold text-slate-800"),
                "Explicit work items for humans and agents to coordinate through."),
             std::move(body));
}

}  // namespace kestrune::screens::conversations
