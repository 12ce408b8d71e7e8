/*
 * Draws the run side of the workflow editor: the list of runs, details of the selected run, its
 * step outputs and the execution trace. WorkflowRunHistory reads the selected id and derives the
 * highlighted row, the details panel and the outputs section from it, while a click on a row
 * writes the id back to the same signal. Nothing here queries the database: the runs arrive as a
 * plain list, and step runs, executions and events as values that may still be absent, which is
 * shown as loading and kept apart from an empty list.
 */
#include "screens/workflows/workflow_run_history.h"

#include "screens/execution_trace/execution_trace_panel.h"
#include "screens/execution_trace/trace_rules.h"
#include "screens/workflows/workflow_run_meta_row.h"
#include "screens/workflows/workflow_run_summary_block.h"
#include "screens/workflows/workflow_status_tone.h"
#include "ui/display_helpers.h"

#include <string>

namespace kestrune::screens::workflows {
namespace {

using backend::WorkflowRunRecord;
using backend::WorkflowStepRunRecord;

// The trailing space matters: status_pill appends the colour classes directly to this text.
constexpr const char* kPill = "text-[10px] font-bold uppercase tracking-widest px-2 py-1 rounded-full ";

// The colour is looked up from the raw status and only the visible text is humanized, so a change
// of wording cannot change the colour.
ui::Element status_pill(const std::string& status) {
  using namespace ui;
  return span(cls(Str(kPill + std::string(workflow_status_badge_class(status)))), test_id("workflow-status-badge"),
              humanize_label(status));
}

// Rows compare equal only when the whole record, both flags and the signal do; a field added here
// joins that comparison by itself.
struct WorkflowRunRowProps {
  WorkflowRunRecord run;
  bool selected = false;
  bool latest = false;
  ui::Signal<std::optional<int64_t>> selected_run_id;
  bool operator==(const WorkflowRunRowProps&) const = default;
};

ui::Element WorkflowRunRow(const WorkflowRunRowProps& props) {
  using namespace ui;
  const WorkflowRunRecord& run = props.run;
  const char* look = props.selected ? "p-4 border-b border-slate-100 last:border-b-0 space-y-2 cursor-pointer "
                                      "transition-colors bg-blue-50/60"
                                    : "p-4 border-b border-slate-100 last:border-b-0 space-y-2 cursor-pointer "
                                      "transition-colors hover:bg-slate-50";
  // A present summary shows even when empty; only a missing one falls back.
  const std::string line = run.summary         ? *run.summary
                           : run.error_message ? *run.error_message
                                               : std::string("No summary yet.");
  Element latest;
  if (props.latest) {
    latest = span(cls("text-[10px] font-black uppercase tracking-[0.18em] px-2 py-1 rounded-full bg-slate-100 "
                      "text-slate-500"),
                  test_id("workflow-run-latest"), "Latest");
  }
  // Clicking the selected row again sets the same id; there is no toggle that clears the
  // selection.
  return div(cls(look), test_id("workflow-run-row"), data("selected", props.selected ? "true" : "false"),
             on_click([sel = props.selected_run_id, id = run.id] { sel.set(id); }),
             div(cls("flex items-center justify-between gap-3"), status_pill(run.status),
                 span(cls("text-[11px] text-slate-400"), run.created_at.format("%Y-%m-%d %H:%M"))),
             div(cls("flex items-center gap-2"),
                 span(cls("text-xs font-bold text-slate-600"), "Run #" + std::to_string(run.id)), std::move(latest)),
             div(cls("text-xs text-slate-500 whitespace-pre-wrap line-clamp-4 break-words"),
                 test_id("workflow-run-line"), line));
}

struct WorkflowStepOutputProps {
  WorkflowStepRunRecord step_run;
  bool operator==(const WorkflowStepOutputProps&) const = default;
};

ui::Element WorkflowStepOutput(const WorkflowStepOutputProps& props) {
  using namespace ui;
  const WorkflowStepRunRecord& s = props.step_run;
  Element body;
  // Output takes precedence: a step run holding both an output and an error message shows only the
  // output, and its failure is then visible only in the status pill.
  if (execution_trace::has_text(s.output)) {
    body = pre(cls("text-[11px] text-slate-600 whitespace-pre-wrap break-words bg-slate-50 border border-slate-200 "
                   "rounded-2xl p-3 max-h-56 overflow-auto custom-scrollbar m-0"),
               test_id("workflow-step-output-text"), *s.output);
  } else if (execution_trace::has_text(s.error_message)) {
    body = pre(cls("text-[11px] text-red-600 whitespace-pre-wrap break-words bg-red-50 border border-red-100 "
                   "rounded-2xl p-3 max-h-56 overflow-auto custom-scrollbar m-0"),
               test_id("workflow-step-output-error"), *s.error_message);
  } else {
    body = div(cls("text-[11px] text-slate-400"), test_id("workflow-step-output-none"), "No output captured.");
  }
  return div(
      cls("p-4 space-y-2"), test_id("workflow-step-output"),
      div(cls("flex items-center justify-between gap-3"),
          span(cls("text-xs font-bold text-slate-600"), "Step " + std::to_string(s.step_order)), status_pill(s.status)),
      std::move(body));
}

// A caller with nothing to put on the right, such as the step outputs section, leaves `right` as
// an empty element.
ui::Element panel_header(const char* heading, std::string line, ui::Element right = {}) {
  using namespace ui;
  return div(cls("px-4 py-3 border-b border-slate-100 bg-slate-50/80 flex items-center justify-between gap-3"),
             div(div(cls("text-[10px] font-black uppercase tracking-[0.22em] text-slate-400"), heading),
                 div(cls("text-xs text-slate-600 mt-1"), std::move(line))),
             std::move(right));
}

ui::Element selected_run_panel(const WorkflowRunRecord& run) {
  using namespace ui;
  Element summary;
  // Chosen by has_text, not by mere presence as in WorkflowRunRow, so the row and this panel can
  // show different texts for the same run. A summary hides the error message when both have text.
  if (execution_trace::has_text(run.summary)) {
    summary = component(WorkflowRunSummaryBlock, WorkflowRunSummaryBlockProps{"Summary", *run.summary});
  } else if (execution_trace::has_text(run.error_message)) {
    summary = component(WorkflowRunSummaryBlock, WorkflowRunSummaryBlockProps{"Failure", *run.error_message});
  }
  // Depends on the finish time alone, not on the status.
  const std::string finished = run.finished_at ? run.finished_at->format("%Y-%m-%d %H:%M:%S") : "In progress";
  // A run can end without a conversation: run_workflow closes one that has no enabled steps before
  // creating any.
  const std::string conversation = run.conversation_id ? std::to_string(*run.conversation_id) : "Not linked";
  return div(
      cls("bg-white rounded-3xl border border-slate-200 shadow-sm overflow-hidden"), test_id("workflow-selected-run"),
      panel_header("Selected Run", "Operational summary for workflow run #" + std::to_string(run.id) + ".",
                   status_pill(run.status)),
      div(cls("p-4 space-y-3"),
          component(WorkflowRunMetaRow, WorkflowRunMetaRowProps{"Started", run.created_at.format("%Y-%m-%d %H:%M:%S")}),
          component(WorkflowRunMetaRow, WorkflowRunMetaRowProps{"Finished", finished}),
          component(WorkflowRunMetaRow, WorkflowRunMetaRowProps{"Conversation", conversation}), std::move(summary)));
}

}  // namespace

ui::Element WorkflowRunHistory(const WorkflowRunHistoryProps& props) {
  using namespace ui;
  // Read once, so the row highlight, the panel and the outputs of one render all use the same id.
  const std::optional<int64_t> selected_id = props.selected_run_id();

  Element runs_box;
  if (props.runs.empty()) {
    runs_box = div(cls("p-8 text-sm text-slate-400 text-center"), test_id("workflow-runs-empty"),
                   "No runs yet. Use the run button to execute this workflow.");
  } else {
    std::vector<Element> rows;
    rows.reserve(props.runs.size());
    // Nothing here sorts, so the runs must arrive newest first for the badge to be right: with ids
    // 9, 8, 7 it goes to 9. The empty list was handled above, as front() needs an element.
    const int64_t latest_id = props.runs.front().id;
    // An empty selected_id equals no run id, so without a selection no row is highlighted. Keys
    // come from the run id, not the position, so a new run at the front leaves the other rows'
    // keys unchanged.
    for (const auto& run : props.runs) {
      rows.push_back(keyed(Str(std::to_string(run.id)),
                           component(WorkflowRunRow, WorkflowRunRowProps{run, selected_id == run.id,
                                                                         run.id == latest_id, props.selected_run_id})));
    }
    runs_box = div(cls("divide-y divide-slate-100"), std::move(rows));
  }

  // Stays empty when the selected id is not among the runs. The outputs section below tests only
  // that an id is set, so it can appear without this panel.
  Element selected_panel;
  for (const auto& run : props.runs) {
    if (selected_id == run.id) {
      selected_panel = selected_run_panel(run);
      break;
    }
  }

  Element outputs;
  if (selected_id) {
    const auto& loaded = props.step_runs.value();
    Element body;
    // An absent value means still loading, an empty list means loaded with no rows.
    // load_workflow_step_runs turns a database error into an empty list, so a failure from it
    // would read as the second case.
    if (!loaded) {
      body = div(cls("p-6 text-sm text-slate-400"), "Loading step outputs...");
    } else if (loaded->empty()) {
      body = div(cls("p-6 text-sm text-slate-400"), "No step outputs recorded for this run yet.");
    } else {
      std::vector<Element> blocks;
      for (const auto& s : *loaded) {
        blocks.push_back(keyed(Str(std::to_string(s.id)), component(WorkflowStepOutput, WorkflowStepOutputProps{s})));
      }
      body = div(cls("divide-y divide-slate-100"), std::move(blocks));
    }
    outputs = div(cls("bg-white rounded-3xl border border-slate-200 shadow-sm overflow-hidden"),
                  test_id("workflow-step-outputs"),
                  panel_header("Workflow Step Outputs",
                               "Inspect the recorded output for workflow run #" + std::to_string(*selected_id) + "."),
                  std::move(body));
  }

  const auto& executions = props.executions.value();
  const auto& events = props.events.value();
  // Empty lists for values not loaded yet. Being const objects of the same type as the loaded
  // lists, they let the conditionals below pick one without building a temporary.
  static const std::vector<backend::ExecutionRunRecord> kNoRuns;
  static const std::vector<backend::ExecutionEventRecord> kNoEvents;
  // Built whether or not a run is selected. The two closing flags tell the panel that a list is
  // empty because its value is absent, not because there are no rows.
  Element trace = component(
      execution_trace::ExecutionTracePanel,
      execution_trace::ExecutionTracePanelProps{
          "Workflow Trace", "Inspect the execution runs and event timeline generated by the selected workflow run.",
          "No orchestration trace yet",
          "Run the workflow and select a run to inspect the planner, supervisor, and tool events behind it.",
          executions ? *executions : kNoRuns, events ? *events : kNoEvents, props.selected_execution_run_id,
          !executions.has_value(), !events.has_value()});

  // Without a selection the two middle elements are empty, leaving the run list and the trace.
  return div(cls("space-y-4"), test_id("workflow-run-history"),
             div(cls("bg-white rounded-3xl border border-slate-200 shadow-sm overflow-hidden"),
                 test_id("workflow-runs"), std::move(runs_box)),
             std::move(selected_panel), std::move(outputs), std::move(trace));
}

}  // namespace kestrune::screens::workflows
