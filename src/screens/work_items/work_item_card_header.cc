/*
 * Renders the upper part of a work item's card: title, brief, status badge, pills and, when a run
 * is known, a box with its outcome. This takes two steps. The stored metadata is first unpacked
 * into plain props, then the header is built from those props alone, so rendering does not read
 * the metadata column again.
 */
#include "screens/work_items/work_item_cards.h"

#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/view_parts.h"
#include "screens/work_items/work_item_parts.h"
#include "ui/display_helpers.h"

#include <vector>

namespace kestrune::screens::work_items {

WorkItemCardHeaderProps work_item_card_header_props(const backend::WorkItemRecord& work_item) {
  WorkItemRuntimeMetadata m = work_item_runtime_metadata(work_item);
  // The texts are moved out of the local `m`, while the artifact ids are only counted: an absent
  // list and an empty one both give 0, and the ids 4 and 9 give 2.
  return WorkItemCardHeaderProps{
      .work_item = work_item,
      .latest_run_id = m.latest_run_id,
      .latest_run_status = std::move(m.latest_run_status),
      .latest_response_excerpt = std::move(m.latest_response_excerpt),
      .last_executed_at = std::move(m.last_executed_at),
      .latest_artifact_count = m.latest_artifact_ids ? m.latest_artifact_ids->size() : 0,
  };
}

ui::Element WorkItemCardHeader(const WorkItemCardHeaderProps& props) {
  using namespace ui;
  const auto& w = props.work_item;

  std::vector<Element> pills;
  append_work_item_pills(pills, w);

  Element latest;
  // The whole box depends on the run id: metadata that holds a status or an excerpt but no id
  // shows nothing here.
  if (props.latest_run_id) {
    Element excerpt;
    // This check also guards the dereference below, as an absent excerpt counts as blank.
    if (!blank(props.latest_response_excerpt)) {
      excerpt = p(cls("line-clamp-3 whitespace-pre-wrap break-words text-xs text-slate-600"),
                  test_id("work-item-excerpt"), Str(*props.latest_response_excerpt));
    }
    latest =
        div(cls("space-y-2 rounded-xl border border-slate-200 bg-white px-3 py-2"), test_id("work-item-latest-run"),
            div(cls("flex items-center justify-between gap-2"), caption("Latest Run"),
                run_status_pill(props.latest_run_status)),
            std::move(excerpt),
            latest_run_footer(props.latest_run_id, props.latest_artifact_count, props.last_executed_at));
  }

  // Stays an empty element when the brief is missing or only white space, so the title stands
  // without an empty paragraph under it.
  Element brief;
  if (!blank(w.brief)) {
    brief = p(cls("line-clamp-2 text-xs text-slate-500"), test_id("work-item-brief"), Str(*w.brief));
  }
  return div(cls("space-y-3"), test_id("work-item-card-header"),
             div(cls("flex items-start justify-between gap-3"),
                 div(cls("min-w-0 flex-1"),
                     h3(cls("truncate text-sm font-bold text-slate-900"), test_id("work-item-title"), Str(w.title)),
                     std::move(brief)),
                 component(WorkItemStatusBadge, WorkItemStatusBadgeProps{w.status})),
             div(cls("flex flex-wrap items-center gap-2"), std::move(pills)), std::move(latest));
}

}  // namespace kestrune::screens::work_items
