/*
 * Turns work item and run fields into small display pieces, leaving out those without a value. The
 * pills are appended to a row the caller already began, while the status pill and footer are
 * returned for the caller to place.
 */
#include "screens/work_items/work_item_parts.h"

#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_cards.h"
#include "ui/display_helpers.h"

namespace kestrune::screens::work_items {

void append_work_item_pills(std::vector<ui::Element>& out, const backend::WorkItemRecord& w) {
  out.push_back(
      pill(ui::humanize_label(w.surface_kind), "border-slate-200 bg-white text-slate-600", "work-item-surface-kind"));
  if (!blank(w.assigned_domain)) {
    out.push_back(pill(ui::humanize_label(*w.assigned_domain), "border-violet-200 bg-violet-50 text-violet-700",
                       "work-item-domain"));
  }
}

ui::Element run_status_pill(const std::optional<std::string>& status) {
  // The default element lets callers place the result without testing the status first.
  if (blank(status)) return ui::Element();
  return pill(ui::humanize_label(*status), work_item_status_tone(*status), "work-item-run-status");
}

ui::Element latest_run_footer(std::optional<int64_t> run_id, size_t artifact_count,
                              const std::optional<std::string>& executed_at) {
  using namespace ui;
  std::vector<Element> footer;
  // Each part is tested on its own: run 12 with 2 artifacts and no time gives "Run #12" and "2
  // artifact(s)". With none of them, the div is still returned, empty.
  if (run_id) footer.push_back(span(test_id("work-item-run-id"), Str("Run #" + std::to_string(*run_id))));
  if (artifact_count > 0) {
    footer.push_back(span(test_id("work-item-artifact-count"), Str(std::to_string(artifact_count) + " artifact(s)")));
  }
  if (!blank(executed_at)) footer.push_back(span(test_id("work-item-executed-at"), Str(*executed_at)));
  return div(cls("flex flex-wrap items-center gap-3 text-[10px] font-semibold text-slate-400"), std::move(footer));
}

}  // namespace kestrune::screens::work_items
