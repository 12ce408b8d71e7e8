#include "screens/work_items/work_item_panel.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_cards.h"
#include "ui/display_helpers.h"

#include <vector>

namespace kestrune::screens::work_items {

ui::Element WorkItemPanelHeader(const WorkItemPanelHeaderProps& props) {
  using namespace ui;
  const auto& w = props.work_item;
  Element brief;
  if (!blank(w.brief)) brief = p(cls("text-sm text-slate-500"), test_id("work-item-panel-brief"), Str(*w.brief));

  std::vector<Element> row;
  row.push_back(component(WorkItemStatusBadge, WorkItemStatusBadgeProps{w.status}));
  row.push_back(pill(humanize_label(w.surface_kind), "border-slate-200 bg-white text-slate-600",
                     "work-item-surface-kind"));
  if (!blank(w.assigned_domain)) {
    row.push_back(pill(humanize_label(*w.assigned_domain), "border-violet-200 bg-violet-50 text-violet-700",
                       "work-item-domain"));
  }

  Element latest;
  if (!blank(props.latest_response_excerpt)) {
    Element run_status;
    if (!blank(props.latest_run_status)) {
      run_status = pill(humanize_label(*props.latest_run_status), work_item_status_tone(*props.latest_run_status),
                        "work-item-run-status");
    }
    std::vector<Element> footer;
    if (props.latest_run_id) {
      footer.push_back(span(test_id("work-item-run-id"), Str("Run #" + std::to_string(*props.latest_run_id))));
    }
    if (props.latest_artifact_count > 0) {
      footer.push_back(span(test_id("work-item-artifact-count"),
                            Str(std::to_string(props.latest_artifact_count) + " artifact(s)")));
    }
    if (!blank(props.last_executed_at)) {
      footer.push_back(span(test_id("work-item-executed-at"), Str(*props.last_executed_at)));
    }
    latest = div(cls("space-y-2 rounded-2xl border border-slate-200 bg-white px-4 py-3"),
                 test_id("work-item-latest-result"),
                 div(cls("flex items-center justify-between gap-2"), caption("Latest Result"), std::move(run_status)),
                 p(cls("whitespace-pre-wrap break-words text-sm text-slate-700"), test_id("work-item-latest-text"),
                   Str(*props.latest_response_excerpt)),
                 div(cls("flex flex-wrap items-center gap-3 text-[10px] font-semibold text-slate-400"),
                     std::move(footer)));
  }

  return div(cls("space-y-3"), test_id("work-item-panel-header"),
             div(caption("Work Item Session"),
                 h2(cls("text-lg font-bold text-slate-900 break-words"), test_id("work-item-panel-title"),
                    Str(w.title)),
                 std::move(brief)),
             div(cls("flex flex-wrap items-center gap-2"), std::move(row)),
             div(cls("space-y-2 rounded-2xl border border-slate-200 bg-white px-4 py-3"), caption("Prompt"),
                 p(cls("whitespace-pre-wrap break-words text-sm text-slate-700"), test_id("work-item-prompt"),
                   Str(w.prompt))),
             std::move(latest));
}

}  // namespace kestrune::screens::work_items
