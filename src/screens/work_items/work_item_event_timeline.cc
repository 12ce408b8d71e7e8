/*
 * Renders a work item's events as a scrolling list, or a note when there are none. Nothing is
 * sorted or filtered here, so the newest-first order has to come from the caller. Each entry has a
 * line of facts and, if there is one, a summary below it, and the heading counts the events passed
 * in.
 */
#include "screens/work_items/work_item_panel.h"

#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"

#include <vector>

namespace kestrune::screens::work_items {

ui::Element WorkItemEventTimeline(const WorkItemEventTimelineProps& props) {
  using namespace ui;
  Element body;
  if (props.events.empty()) {
    body = p(cls("rounded-xl border border-dashed border-slate-300 bg-white px-3 py-4 text-xs text-slate-400"),
             test_id("work-item-timeline-empty"),
             "No work-item events yet. Run, retry, block, complete, or hand off this item to build a visible history.");
  } else {
    std::vector<Element> entries;
    entries.reserve(props.events.size());
    for (const auto& e : props.events) {
      // The order of the pushes is the order on screen: type, then status and run if known, then
      // the time, which `ml-auto` moves to the right end whichever parts are left out.
      std::vector<Element> line;
      line.push_back(
          span(cls("font-bold text-slate-800"), test_id("work-item-event-type"), humanize_label(e.event_type)));
      if (!blank(e.status)) {
        line.push_back(span(cls("text-slate-500"), test_id("work-item-event-status"), humanize_label(*e.status)));
      }
      // Tests whether an id is present, not its value, so an id of 0 would still show as "Run #0".
      if (e.execution_run_id) {
        line.push_back(span(cls("text-slate-400"), test_id("work-item-event-run"),
                            Str("Run #" + std::to_string(*e.execution_run_id))));
      }
      line.push_back(
          span(cls("ml-auto text-slate-400"), test_id("work-item-event-time"), metadata_time_text(e.created_at)));
      Element summary;
      if (!blank(e.summary)) {
        summary = p(cls("whitespace-pre-wrap break-words text-xs text-slate-600"), test_id("work-item-event-summary"),
                    Str(*e.summary));
      }
      // Keyed by the event's id rather than its position, because positions shift when a newer
      // event comes in at the front. The ids must be unique within the list.
      entries.push_back(
          keyed(Str(std::to_string(e.id)),
                div(cls("space-y-1 rounded-xl border border-slate-200 bg-white px-3 py-2"), test_id("work-item-event"),
                    div(cls("flex flex-wrap items-center gap-2 text-[11px]"), std::move(line)), std::move(summary))));
    }
    body = div(cls("max-h-64 space-y-2 overflow-y-auto custom-scrollbar pr-1"), test_id("work-item-timeline-list"),
               std::move(entries));
  }
  // The heading is built in both cases, so an empty history shows "0 event(s)" above the note.
  return div(cls("space-y-3 rounded-2xl border border-slate-200 bg-white/80 px-4 py-3"), test_id("work-item-timeline"),
             div(cls("flex items-center justify-between"), caption("Activity Timeline"),
                 span(cls("text-[10px] font-semibold text-slate-400"), test_id("work-item-event-count"),
                      Str(std::to_string(props.events.size()) + " event(s)"))),
             std::move(body));
}

}  // namespace kestrune::screens::work_items
