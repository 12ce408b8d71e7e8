/*
 * Renders the form, metrics, steps and run history of one workflow, and turns field edits into
 * saves. An edit goes into a draft first, is shown from there, and is written by a background task
 * that restarts the workflow list. The history is a chain of dependent loads: runs give a selected
 * run, that run gives its executions and step runs, and the selected execution gives its events.
 * Effects keep both selections valid as their lists change. The status line and the running flag
 * belong to the caller and are shared with the run task.
 */
#include "screens/workflows/workflow_editor.h"

#include "core/text.h"
#include "screens/workflows/workflow_loaders.h"
#include "screens/workflows/workflow_metric_card.h"
#include "screens/workflows/workflow_run_history.h"
#include "screens/workflows/workflow_status_tone.h"
#include "screens/workflows/workflow_step_card.h"
#include "screens/workshop_parts/typed_drafts.h"
#include "state/global_state.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

#include <algorithm>
#include <utility>

namespace kestrune::screens::workflows {
namespace {

using backend::WorkflowRecord;

// The value is what the record stores and the label is what the user sees: choosing "Paused"
// stores "paused". Both views point at string literals.
struct SelectOption {
  std::string_view value;
  std::string_view label;
};
constexpr SelectOption kTriggerOptions[] = {
    {"manual", "Manual Trigger"}, {"scheduled", "Scheduled Trigger"}, {"event", "Event Trigger"}};
constexpr SelectOption kStatusOptions[] = {{"draft", "Draft"}, {"active", "Active"}, {"paused", "Paused"}};

constexpr const char* kSelect =
    "w-full bg-slate-50 border border-slate-200 rounded-xl px-4 py-3 text-sm font-semibold text-slate-700";
constexpr const char* kRunButton =
    "px-4 py-3 rounded-xl text-sm font-bold transition-all flex items-center "
    "justify-center gap-2 shadow-sm bg-blue-600 text-white hover:bg-blue-700";
constexpr const char* kRunButtonBusy =
    "px-4 py-3 rounded-xl text-sm font-bold transition-all flex items-center "
    "justify-center gap-2 shadow-sm bg-slate-200 text-slate-400 "
    "cursor-not-allowed shadow-none";

// The table is taken by reference to an array so that its length N is deduced; adding a row to a
// table needs no other change here.
template <std::size_t N>
std::vector<ui::Element> options(const SelectOption (&table)[N]) {
  using namespace ui;
  std::vector<Element> out;
  for (const auto& o : table) out.push_back(option(value(o.value), o.label));
  return out;
}

}  // namespace

// The text is lowered first, so "Run FAILED" is red. Only that exact word counts: "Run failure"
// does not contain "failed" and stays blue.
std::string_view status_line_tone(std::string_view status_text) {
  return contains(ascii_lower(status_text), "failed") ? "border-red-200 bg-red-50 text-red-700"
                                                      : "border-blue-200 bg-blue-50 text-blue-700";
}

ui::Element WorkflowEditor(const WorkflowEditorProps& props) {
  using namespace ui;
  auto global = state::use_global_state();
  const db::Database db = global.peek().database;
  // May be null when no client is set up; the run inputs below handle that case.
  const auto client = global.peek().llm_client;

  const auto& step_list = props.steps.value_or_empty();
  const auto& run_list = props.runs.value_or_empty();

  // Run history state: the selected run, its execution runs, events and step runs.
  auto selected_run_id = use_signal<std::optional<int64_t>>(
      [&] { return run_list.empty() ? std::optional<int64_t>() : std::optional<int64_t>(run_list.front().id); });
  // The initial value above is computed only once, so this effect takes over when the runs load
  // later or change. It checks the selected id against the current list, as when the caller's runs
  // become those of another workflow.
  use_effect([runs = props.runs, selected_run_id] {
    apply_keep_valid_selection(runs.value_or_empty(), selected_run_id, [](const auto& r) { return r.id; });
  });
  // Depends on the selected run, so it comes after that signal and before the execution selection
  // that is derived from it.
  auto executions = use_resource(
      [global, selected_run_id] { return load_workflow_run_executions(global().database, selected_run_id()); });
  // A load that has not finished and one with no rows both start with no selection; the effect
  // below corrects it when rows arrive. The value is tested before front() because an empty vector
  // has none.
  auto selected_execution_run_id = use_signal<std::optional<int64_t>>([&] {
    const auto& v = executions.peek();
    return v && !v->empty() ? std::optional<int64_t>(v->front().id) : std::optional<int64_t>();
  });
  use_effect([executions, selected_execution_run_id] {
    apply_keep_valid_selection(executions.value_or_empty(), selected_execution_run_id,
                               [](const auto& r) { return r.id; });
  });
  // Events belong to an execution run, while the step runs below belong to the workflow run.
  // Picking another execution therefore changes the event load but not the step run load.
  auto events = use_resource([global, selected_execution_run_id] {
    return load_workflow_run_events(global().database, selected_execution_run_id());
  });
  auto step_runs =
      use_resource([global, selected_run_id] { return load_workflow_step_runs(global().database, selected_run_id()); });

  // Field edits: shown as typed, saved once typing pauses (or a choice at
  // once), one write at a time, shown until the list catches up.
  using Kind = TypedDrafts<WorkflowRecord>::Kind;
  auto drafts = use_typed_drafts<WorkflowRecord>();
  // Tells the drafts whether the list is still loading, so that a saved draft can give way to the
  // reloaded record and not to the old one.
  use_effect([drafts, workflows = props.workflows] { drafts.settle(workflows.loading()); });
  // The form and the metrics read this record rather than props.workflow; otherwise typed text
  // would jump back to the stored value until the list had reloaded.
  const WorkflowRecord& shown = drafts.shown(props.workflow.id, props.workflow, props.workflows.loading());
  auto edit = [drafts, db, workflows = props.workflows, workflow = props.workflow](WorkflowField field,
                                                                                   std::string text, Kind kind) {
    // The edit starts from the newest draft, not from the stored record, because a save writes the
    // whole record. If the name is typed and then the description before the first save, the
    // second record holds both changes; built from the props it would put the old name back.
    WorkflowRecord edited = with_workflow_field(drafts.newest(workflow.id, workflow), field, std::move(text));
    // The save gets its record as an argument, so it writes what the drafts hand over and not what
    // this call captured. The list restart is passed as a separate callback, and kind separates
    // typed text, which waits for a pause, from a choice, which does not.
    drafts.edit(
        workflow.id, std::move(edited), [db](WorkflowRecord r) { return save_workflow_task(db, std::move(r)); },
        [workflows] { workflows.restart(); }, kind);
  };
  // Returns a fresh handler for each text field. Leaving the field flushes the drafts, so the last
  // keystrokes do not have to wait for the typing pause.
  auto flush_on_blur = [drafts] { return on(EventType::kFocusOut, [drafts] { drafts.flush(); }); };

  // Counts the loaded steps only, so the metric shows 0 while the steps are still loading.
  const int64_t enabled_step_count =
      std::count_if(step_list.begin(), step_list.end(), [](const auto& s) { return s.enabled; });
  // The first run is taken as the latest, so this relies on the order in which the runs are
  // loaded. The pointer is null without runs, and it points into run_list, so it is for use within
  // this render only.
  const backend::WorkflowRunRecord* latest_run = run_list.empty() ? nullptr : &run_list.front();
  const bool running = props.is_running();
  const std::string& status = props.status_text();

  std::vector<Element> metrics;
  metrics.push_back(component(WorkflowMetricCard,
                              WorkflowMetricCardProps{"Enabled Steps", std::to_string(enabled_step_count), "slate"}));
  metrics.push_back(
      component(WorkflowMetricCard, WorkflowMetricCardProps{"Trigger", humanize_label(shown.trigger_type), "blue"}));
  // Text and tone both come from the shown record, so choosing "Paused" changes this card before
  // the save has finished.
  metrics.push_back(
      component(WorkflowMetricCard, WorkflowMetricCardProps{"Workflow State", humanize_label(shown.status),
                                                            std::string(workflow_status_tone(shown.status))}));
  metrics.push_back(
      component(WorkflowMetricCard,
                WorkflowMetricCardProps{"Latest Run", latest_run ? humanize_label(latest_run->status) : "No Runs",
                                        latest_run ? std::string(workflow_status_tone(latest_run->status)) : "slate"}));

  Element status_line;
  // An empty status text means there is nothing to report; the line then stays a default Element
  // and no coloured box is built.
  if (!status.empty()) {
    status_line =
        div(cls(Str("rounded-2xl px-4 py-3 text-sm font-medium border " + std::string(status_line_tone(status)))),
            test_id("workflow-status-line"), status);
  }

  std::vector<Element> cards;
  for (const auto& step : step_list) {
    // Keyed by step id, so a card keeps its identity when steps are added, deleted or reordered.
    // Each card gets the steps resource itself and can restart the list after its own changes.
    cards.push_back(
        keyed(Str(std::to_string(step.id)), component(WorkflowStepCard, WorkflowStepCardProps{step, props.steps})));
  }
  Element steps = cards.empty()
                      ? div(cls("rounded-3xl border border-dashed border-slate-200 bg-white p-10 text-center text-sm "
                                "text-slate-400"),
                            test_id("workflow-steps-empty"),
                            "No steps yet. Add a step and describe the prompt or action it should run.")
                      : div(cls("space-y-4"), test_id("workflow-steps"), std::move(cards));

  // Gathers what a run needs: the workflow's id, the shared status and running signals, and the
  // lists that show its progress. Without a configured client a default-constructed one is passed,
  // so the run can still be started and the button needs no separate check.
  RunWorkflowInputs run_inputs{db,
                               client ? *client : llm::Client(),
                               props.workflow.id,
                               props.status_text,
                               props.is_running,
                               props.runs,
                               engine::default_query_runner(),
                               RunHistoryLists{executions, events, step_runs}};
  // Running is tested first, so a workflow with earlier runs reads "Running..." during a run and
  // "Run Again" afterwards. "Run Workflow" appears only while the run list is empty, which
  // includes the time before it has loaded.
  const char* run_label = running ? "Running..." : run_list.empty() ? "Run Workflow" : "Run Again";

  return div(
      cls("flex-1 overflow-y-auto custom-scrollbar p-8 space-y-8"), test_id("workflow-editor"),
      div(cls("bg-white rounded-3xl border border-slate-200 shadow-sm p-8 space-y-6"),
          div(cls("flex flex-col lg:flex-row gap-6"),
              div(cls("flex-1 min-w-0 space-y-3"),
                  input(cls("w-full text-3xl font-black tracking-tight text-slate-900 bg-transparent border-none "
                            "focus:ring-0 p-0"),
                        test_id("workflow-name"), value(shown.name),
                        on_input([edit](Event& e) { edit(WorkflowField::kName, e.value, Kind::kTyped); }),
                        flush_on_blur()),
                  textarea(cls("w-full min-h-[80px] bg-slate-50 border border-slate-200 rounded-2xl p-4 text-sm "
                               "text-slate-600"),
                           test_id("workflow-description"),
                           placeholder("Describe what this workflow should achieve..."),
                           value(shown.description.value_or(std::string())),
                           on_input([edit](Event& e) { edit(WorkflowField::kDescription, e.value, Kind::kTyped); }),
                           flush_on_blur())),
              div(cls("flex flex-col gap-3 lg:w-[260px]"),
                  select(cls(kSelect), test_id("workflow-trigger-select"), options(kTriggerOptions),
                         value(shown.trigger_type),
                         on_change([edit](Event& e) { edit(WorkflowField::kTriggerType, e.value, Kind::kChosen); })),
                  select(cls(kSelect), test_id("workflow-status-select"), options(kStatusOptions), value(shown.status),
                         on_change([edit](Event& e) { edit(WorkflowField::kStatus, e.value, Kind::kChosen); })),
                  button(cls(running ? kRunButtonBusy : kRunButton), test_id("workflow-run"), disabled(running),
                         on_click([run_inputs] { on_run_workflow(run_inputs); }),
                         material_icon("play_arrow", 18, "text-white"), span(run_label)),
                  button(cls("bg-slate-900 text-white px-4 py-3 rounded-xl text-sm font-bold hover:bg-slate-800 "
                             "transition-all flex items-center justify-center gap-2 shadow-sm"),
                         test_id("workflow-add-step"), on_click([db, steps = props.steps, id = props.workflow.id] {
                           on_add_workflow_step(db, steps, id);
                         }),
                         material_icon("add", 18, "text-white"), span("Add Step")))),
          div(cls("grid grid-cols-1 md:grid-cols-2 xl:grid-cols-4 gap-3"), std::move(metrics)), std::move(status_line)),
      div(cls("grid grid-cols-1 2xl:grid-cols-[minmax(0,1fr)_400px] gap-8"),
          div(cls("space-y-4 min-w-0"),
              h2(cls("text-sm font-bold uppercase tracking-widest text-slate-400"), "Workflow Steps"),
              std::move(steps)),
          div(cls("space-y-4 min-w-0"),
              h2(cls("text-sm font-bold uppercase tracking-widest text-slate-400"), "Recent Runs"),
              component(WorkflowRunHistory,
                        WorkflowRunHistoryProps{run_list, selected_run_id, selected_execution_run_id, executions,
                                                events, step_runs}))));
}

}  // namespace kestrune::screens::workflows
