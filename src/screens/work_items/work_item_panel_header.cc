/*
 * Lays out the top of the work item panel: title and brief, a row of badge and pills, the prompt,
 * and a card with the latest result. Optional pieces start as default elements and are filled in
 * when there is text for them, so the final layout can take them without further checks.
 */
#include "screens/work_items/work_item_panel.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_cards.h"
#include "screens/work_items/work_item_parts.h"
#include "ui/display_helpers.h"

#include <vector>

namespace kestrune::screens::work_items {

ui::Element WorkItemPanelHeader(const WorkItemPanelHeaderProps& props) {
  using namespace ui;
  const auto& w = props.work_item;
  Element brief;
  // An absent brief counts as blank here, so the dereference is reached with a value present.
  if (!blank(w.brief)) brief = p(cls("text-sm text-slate-500"), test_id("work-item-panel-brief"), Str(*w.brief));

  std::vector<Element> row;
  row.push_back(component(WorkItemStatusBadge, WorkItemStatusBadgeProps{w.status}));
  append_work_item_pills(row, w);

  Element latest;
  // The excerpt decides for the whole card: without it the run's status, id, artifact count and
  // time stay hidden too, even if they are set.
  if (!blank(props.latest_response_excerpt)) {
    latest =
        div(cls("space-y-2 rounded-2xl border border-slate-200 bg-white px-4 py-3"), test_id("work-item-latest-result"),
            div(cls("flex items-center justify-between gap-2"), caption("Latest Result"),
                run_status_pill(props.latest_run_status)),
            p(cls("whitespace-pre-wrap break-words text-sm text-slate-700"), test_id("work-item-latest-text"),
              Str(*props.latest_response_excerpt)),
            latest_run_footer(props.latest_run_id, props.latest_artifact_count, props.last_executed_at));
  }

  return div(
      cls("space-y-3"), test_id("work-item-panel-header"),
      div(caption("Work Item Session"),
          h2(cls("text-lg font-bold text-slate-900 break-words"), test_id("work-item-panel-title"), Str(w.title)),
          std::move(brief)),
      div(cls("flex flex-wrap items-center gap-2"), std::move(row)),
      div(cls("space-y-2 rounded-2xl border border-slate-200 bg-white px-4 py-3"), caption("Prompt"),
          p(cls("whitespace-pre-wrap break-words text-sm text-slate-700"), test_id("work-item-prompt"), Str(w.prompt))),
      std::move(latest));
}

}  // namespace kestrune::screens::work_items
