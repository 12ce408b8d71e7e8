/*
 * Turns the host's runs and events into one column: the run list, then the outcome card and the
 * timeline of the selected run. Data goes down as plain values worked out by the parent, such as
 * selected, active or expanded, next to the signal a click has to write. Clicks go through the
 * on_trace_ functions, which change those signals and nothing else. The filter and the opened
 * details belong to the panel, not to a run, and nothing here resets them when another run is
 * selected.
 */
#include "screens/execution_trace/execution_trace_panel.h"

#include "screens/execution_trace/trace_parts.h"
#include "screens/execution_trace/trace_rules.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kestrune::screens::execution_trace {
namespace {

// The least number of rows first_rows is given as its limit; the panel raises it when the selected
// run sits further down.
constexpr std::size_t kFirstRuns = 5;

using backend::ExecutionEventRecord;
using backend::ExecutionRunRecord;

// The panel compares the ids and passes the answer in selected; the row uses the signal only to
// write its own id on a click.
struct TraceRunRowProps {
  ExecutionRunRecord run;
  bool selected = false;
  SelectedRunId selected_run_id;
  bool operator==(const TraceRunRowProps&) const = default;
};

ui::Element TraceRunRow(const TraceRunRowProps& props) {
  using namespace ui;
  const std::string look =
      props.selected ? "border-blue-300 bg-blue-50 shadow-sm" : "border-slate-200 bg-white hover:border-slate-300";
  // The click handler captures copies of the signal and the id, since it runs after this function
  // has returned and must not refer to props.
  return button(cls(Str("w-full text-left rounded-2xl border p-3 flex items-start justify-between gap-3 "
                        "transition-all " +
                        look)),
                test_id("trace-run-row"), data("selected", props.selected ? "true" : "false"),
                on_click([sel = props.selected_run_id, id = props.run.id] { on_trace_run_select(sel, id); }),
                div(cls("min-w-0 space-y-1"),
                    div(cls("text-xs font-semibold text-slate-700 line-clamp-2 break-words"), props.run.user_query),
                    div(cls("text-[11px] text-slate-400"), props.run.started_at.format("%Y-%m-%d %H:%M"))),
                component(StatusBadge, StatusBadgeProps{props.run.status}));
}

// The count covers the events that match this chip's key whichever filter is active, so switching
// filters leaves it as it is.
struct TraceFilterChipProps {
  std::string key;
  std::string label;
  std::size_t count = 0;
  bool active = false;
  ui::Signal<std::string> active_filter;
  bool operator==(const TraceFilterChipProps&) const = default;
};

ui::Element TraceFilterChip(const TraceFilterChipProps& props) {
  using namespace ui;
  const std::string look = props.active ? "border-blue-300 bg-blue-50 text-blue-700"
                                        : "border-slate-200 bg-white text-slate-600 hover:border-slate-300";
  // The text joins label and count: "Tools" with a count of 3 reads "Tools (3)".
  return button(cls(Str("rounded-full border px-3 py-1 text-[11px] font-semibold transition-colors " + look)),
                test_id("trace-filter-chip"), data("active", props.active ? "true" : "false"),
                on_click([f = props.active_filter, key = props.key] { on_trace_filter_select(f, key); }),
                props.label + " (" + std::to_string(props.count) + ")");
}

// The run's status travels with the event because the badge may have to show it in place of the
// event's own; expanded is looked up by the timeline in the list of opened ids.
struct TraceEventCardProps {
  ExecutionEventRecord event;
  std::string run_status;
  bool expanded = false;
  ui::Signal<std::vector<int64_t>> expanded_event_ids;
  bool operator==(const TraceEventCardProps&) const = default;
};

ui::Element TraceEventCard(const TraceEventCardProps& props) {
  using namespace ui;
  const ExecutionEventRecord& e = props.event;
  std::vector<Element> chips;
  // has_text is false for a missing value as well as a blank one, so each dereference happens only
  // when there is a value, and blank fields leave no empty chip.
  if (has_text(e.domain)) chips.push_back(component(TraceChip, TraceChipProps{humanize_label(*e.domain)}));
  if (has_text(e.tool_name)) chips.push_back(component(TraceChip, TraceChipProps{"Tool: " + *e.tool_name}));
  if (has_text(e.model)) chips.push_back(component(TraceChip, TraceChipProps{*e.model}));

  std::vector<Element> body;
  // Without this check an event with no chips would still add an empty row to the card.
  if (!chips.empty()) body.push_back(div(cls("flex flex-wrap gap-2"), std::move(chips)));
  if (has_text(e.step_text)) body.push_back(component(TraceTextBlock, TraceTextBlockProps{"Step", *e.step_text}));
  if (has_text(e.message)) body.push_back(component(TraceTextBlock, TraceTextBlockProps{"Message", *e.message}));
  if (has_text(e.details)) {
    body.push_back(
        button(cls("inline-flex items-center gap-1 text-[11px] font-semibold text-slate-500 hover:text-slate-700"),
               test_id("trace-raw-toggle"),
               on_click([ids = props.expanded_event_ids, id = e.id] { on_trace_raw_toggle(ids, id); }),
               material_icon(props.expanded ? "expand_less" : "expand_more", 16, "text-[#64748b]"),
               span(props.expanded ? "Hide Raw Details" : "Show Raw Details")));
    // The details are parsed and re-indented only for an opened card; a closed one costs no more
    // than its button.
    if (props.expanded) {
      body.push_back(component(TraceTextBlock, TraceTextBlockProps{std::string(trace_raw_details_label(e)),
                                                                   trace_details_text(*e.details)}));
    }
  }
  // The header row is built for each event, while the body may be empty, leaving a card with only
  // title, step, category and status.
  return div(
      cls("rounded-2xl border border-slate-200 bg-white p-4 space-y-3"), test_id("trace-event-card"),
      div(cls("flex items-start justify-between gap-3"),
          // The title wraps inside its own share of the row, never under the chips.
          div(cls("min-w-0 flex-1"),
              div(cls("text-xs font-black uppercase tracking-wide text-slate-800 [overflow-wrap:anywhere]"),
                  trace_event_title(e.event_type)),
              div(cls("text-[11px] text-slate-400 mt-1"),
                  "Step " + std::to_string(e.sequence) + " • " + e.created_at.format("%H:%M:%S"))),
          div(cls("flex max-w-[60%] flex-wrap items-center justify-end gap-2"),
              component(TraceChip, TraceChipProps{std::string(trace_event_category(e))}),
              component(StatusBadge, StatusBadgeProps{std::string(shown_event_status(e.status, props.run_status))}))),
      std::move(body));
}

// Returns a pointer into runs, valid only while that vector is unchanged. It is null when nothing
// is selected and also when the selected id is not among the runs, so callers must test it.
const ExecutionRunRecord* find_run(const std::vector<ExecutionRunRecord>& runs, std::optional<int64_t> id) {
  if (!id) return nullptr;
  for (const auto& run : runs) {
    if (run.id == *id) return &run;
  }
  return nullptr;
}

ui::Element run_card(const ExecutionRunRecord& run) {
  using namespace ui;
  // A response with text wins over an error message, so a run that has both shows only the
  // response; a blank response falls through to the error. With neither, outcome stays a default
  // Element.
  Element outcome;
  if (has_text(run.final_response)) {
    outcome = component(TraceTextBlock, TraceTextBlockProps{"Final Response", *run.final_response});
  } else if (has_text(run.error_message)) {
    outcome = component(TraceTextBlock, TraceTextBlockProps{"Failure", *run.error_message});
  }
  // The "Finished" row depends on finished_at alone: without a value it reads "In progress",
  // whatever the status badge beside the title says.
  return div(cls("rounded-2xl border border-slate-200 bg-slate-50/60 p-4 space-y-3"), test_id("trace-run-card"),
             div(cls("flex items-start justify-between gap-3"),
                 div(cls("min-w-0"),
                     div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Selected Run"),
                     h4(cls("text-sm font-black text-slate-800 mt-1 break-all"), "Run #" + std::to_string(run.id))),
                 component(StatusBadge, StatusBadgeProps{run.status})),
             div(cls("grid grid-cols-1 gap-2"),
                 component(TraceMetaRow, TraceMetaRowProps{"Started", run.started_at.format("%Y-%m-%d %H:%M:%S")}),
                 component(TraceMetaRow,
                           TraceMetaRowProps{"Finished", run.finished_at ? run.finished_at->format("%Y-%m-%d %H:%M:%S")
                                                                         : std::string("In progress")})),
             std::move(outcome));
}

// Builds the filter chips and the cards that pass the filter. The events are taken to be those of
// the given run and this is not checked, so the host must keep them in step with the selection; a
// mismatch would also feed the wrong run status to the badges. The filter arrives both as its
// current value, for comparing, and as a signal, for the chips to write.
ui::Element timeline(const ExecutionTracePanelProps& props, const ExecutionRunRecord& run, const std::string& filter,
                     const ui::Signal<std::string>& active_filter,
                     const ui::Signal<std::vector<int64_t>>& expanded_event_ids) {
  using namespace ui;
  std::vector<Element> chips;
  for (const auto& f : kTraceFilters) {
    // The filters overlap, so the counts need not add up: a "tool_call" event with status "failed"
    // is counted under All, Tools and Failure.
    const auto count = static_cast<std::size_t>(std::count_if(
        props.events.begin(), props.events.end(), [&](const auto& e) { return trace_filter_matches(e, f.key); }));
    chips.push_back(
        keyed(Str(f.key), component(TraceFilterChip, TraceFilterChipProps{std::string(f.key), std::string(f.label),
                                                                          count, filter == f.key, active_filter})));
  }

  std::vector<Element> cards;
  const std::vector<int64_t>& expanded = expanded_event_ids();
  for (const auto& event : props.events) {
    if (!trace_filter_matches(event, filter)) continue;
    const bool open = std::find(expanded.begin(), expanded.end(), event.id) != expanded.end();
    // The key is the event's id and not its position, so it stays the same when a filter change
    // removes the cards before it.
    cards.push_back(keyed(Str(std::to_string(event.id)),
                          component(TraceEventCard, TraceEventCardProps{event, run.status, open, expanded_event_ids})));
  }
  Element list;
  // This test has to come first: with no events there are no cards either, and the first load
  // would otherwise claim that nothing matches the filter. Events already held stay visible during
  // a load.
  if (props.events_loading && props.events.empty()) {
    list = component(TraceLoader);
  } else if (cards.empty()) {
    // Reached both when the filter hides every event and when the run has none at all; the text is
    // the same.
    list = div(cls("rounded-2xl border border-dashed border-slate-200 p-4 text-center text-xs text-slate-400"),
               test_id("trace-no-events"), "No execution events match the current filter.");
  } else {
    list = div(cls("space-y-3"), std::move(cards));
  }

  // Shown during any load of events, so a first load has this label as well as the loading card.
  Element refreshing;
  if (props.events_loading) refreshing = span(cls("text-[11px] font-semibold text-blue-500"), "Refreshing...");
  return div(cls("space-y-3"), test_id("trace-timeline"),
             div(cls("flex items-center justify-between"),
                 div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Execution Timeline"),
                 std::move(refreshing)),
             div(cls("flex flex-wrap gap-2"), std::move(chips)), std::move(list));
}

}  // namespace

// Clicking the run that is already selected writes the same id again; it does not clear the
// selection.
void on_trace_run_select(const SelectedRunId& selected_run_id, int64_t run_id) { selected_run_id.set(run_id); }

// The chip's handler passes a copy of its captured key, so the move empties only that copy and the
// chip can be clicked again.
void on_trace_filter_select(const ui::Signal<std::string>& active_filter, std::string key) {
  active_filter.set(std::move(key));
}

void on_trace_raw_toggle(const ui::Signal<std::vector<int64_t>>& expanded_event_ids, int64_t event_id) {
  // An id is added only when absent, so it occurs at most once and erasing one entry is enough to
  // close it. From 4, 9 a toggle of 4 leaves 9, and a second toggle gives 9, 4; the order does not
  // matter, as the timeline only searches the list.
  expanded_event_ids.with_mut([&](std::vector<int64_t>& ids) {
    auto it = std::find(ids.begin(), ids.end(), event_id);
    if (it != ids.end()) {
      ids.erase(it);
    } else {
      ids.push_back(event_id);
    }
  });
}

ui::Element ExecutionTracePanel(const ExecutionTracePanelProps& props) {
  using namespace ui;
  // The three hooks run before any branch, so they are called in the same order on each render.
  // The starting value "all" must stay a key of kTraceFilters, or no chip would be marked active
  // at first.
  auto active_filter = use_signal<std::string>("all");
  auto expanded_event_ids = use_signal<std::vector<int64_t>>();
  auto show_all_runs = use_signal<bool>(false);

  Element header = div(cls("px-5 py-4 border-b border-slate-100 shrink-0"),
                       div(cls("flex items-center gap-2"), material_icon("timeline", 18, "text-[#2563eb]"),
                           h3(cls("text-xs font-black uppercase tracking-widest text-slate-700"), props.panel_title)),
                       p(cls("text-xs text-slate-500 mt-1 leading-relaxed"), props.panel_description));

  std::vector<Element> body;
  // The loading card appears only while there are no runs to show; runs already held stay on
  // screen even when the flag is set.
  if (props.runs.empty() && props.runs_loading) {
    body.push_back(component(TraceLoader));
  } else if (props.runs.empty()) {
    body.push_back(component(EmptyTraceState, EmptyTraceStateProps{props.empty_title, props.empty_description}));
  } else {
    // An empty selection equals no run id, so no row is marked and the limit stays at its starting
    // value.
    const std::optional<int64_t> selected_id = props.selected_run_id();
    std::vector<Element> rows;
    rows.reserve(props.runs.size());
    std::size_t first = kFirstRuns;  // the selected run's row is always among those shown
    for (const auto& run : props.runs) {
      // Before the push, rows.size() is this run's index, so adding 1 gives the rows needed to
      // include it. If the eighth run is selected, the size is 7 and the limit becomes 8; if the
      // second is, the limit stays 5.
      if (selected_id == run.id) first = std::max(first, rows.size() + 1);
      rows.push_back(
          keyed(Str(std::to_string(run.id)),
                component(TraceRunRow, TraceRunRowProps{run, selected_id == run.id, props.selected_run_id})));
    }
    body.push_back(div(cls("space-y-2"),
                       div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Recent Runs"),
                       first_rows(std::move(rows), first, show_all_runs)));
    // A selected id that is not in the list leaves the run list on its own, with neither card nor
    // timeline.
    if (const ExecutionRunRecord* selected = find_run(props.runs, selected_id)) {
      body.push_back(run_card(*selected));
      body.push_back(timeline(props, *selected, active_filter(), active_filter, expanded_event_ids));
    }
  }

  // No scroll area of its own: the column it sits in scrolls.
  return div(cls("bg-white rounded-3xl border border-slate-200 shadow-sm flex flex-col"),
             test_id("execution-trace-panel"), std::move(header), div(cls("p-4 space-y-4"), std::move(body)));
}

}  // namespace kestrune::screens::execution_trace
