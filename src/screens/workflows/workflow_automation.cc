/*
 * Lays out the workflow page and owns the state that its list cards and editor share. The stored
 * list feeds the selection, and the selection decides which steps and runs are loaded and which
 * record the editor receives. Cards and editor get the resources and signals themselves, so a
 * change made there can restart a load or move the selection here. When the selection matches no
 * loaded workflow, a prompt to choose one takes the editor's place.
 */
#include "screens/workflows/workflow_automation.h"

#include "screens/workflows/workflow_editor.h"
#include "screens/workflows/workflow_list_card.h"
#include "screens/workflows/workflow_loaders.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <string>
#include <vector>

namespace kestrune::screens::workflows {
namespace {

using backend::WorkflowRecord;

// Returns a pointer into the given list, valid only while that list is unchanged, or null. Null
// covers both no selection and an id not in the list: with workflows 7 and 4 loaded, id 9 gives
// null.
const WorkflowRecord* find_workflow(const std::vector<WorkflowRecord>& list, std::optional<int64_t> id) {
  if (!id) return nullptr;
  for (const auto& w : list) {
    if (w.id == *id) return &w;
  }
  return nullptr;
}

ui::Element select_prompt() {
  using namespace ui;
  return div(cls("flex-1 flex flex-col items-center justify-center text-center text-slate-400 p-10 gap-4"),
             test_id("workflow-select-prompt"),
             div(cls("w-24 h-24 rounded-full bg-white border border-slate-200 shadow-sm flex items-center "
                     "justify-center"),
                 material_icon("account_tree", 42, "text-[#94a3b8]")),
             h2(cls("text-lg font-bold text-slate-600"), "Select a workflow"),
             p(cls("text-sm max-w-md"),
               "Choose a workflow from the left or create a new one to start composing multi-step automation runs."));
}

}  // namespace

ui::Element WorkflowAutomation() {
  using namespace ui;
  auto global = state::use_global_state();
  const db::Database db = global.peek().database;

  // The list loads once, then only when an edit restarts it.
  auto workflows = use_resource([global] { return load_workflows(global().database); });
  const std::vector<WorkflowRecord>& workflow_list = workflows.value_or_empty();
  // This initial value only helps when the list is already there on the first render. Otherwise
  // the selection starts empty and the effect below fills it once the list arrives.
  auto selected_workflow_id = use_signal<std::optional<int64_t>>([&] {
    return workflow_list.empty() ? std::optional<int64_t>() : std::optional<int64_t>(workflow_list.front().id);
  });
  auto status_text = use_signal<std::string>("");
  auto is_running = use_signal<bool>(false);
  // Auto-selection only fills an empty selection: a selection that is not in
  // the list (a workflow just created) waits for the reload.
  use_effect([workflows, selected_workflow_id] {
    const auto& list = workflows.value();
    const auto selected = selected_workflow_id();
    // All three conditions matter. A selection already made is kept, a list not yet loaded is left
    // alone, and an empty list has no front to read. With ids 7 and 4 loaded and nothing selected,
    // 7 is chosen.
    if (!selected && list && !list->empty()) selected_workflow_id.set(list->front().id);
  });
  // The selection is read inside the loader, not captured as a value, so a load works with the
  // selection of that moment. The run loader below does the same.
  auto steps = use_resource(
      [global, selected_workflow_id] { return load_workflow_steps(global().database, selected_workflow_id()); });
  auto runs = use_resource(
      [global, selected_workflow_id] { return load_workflow_runs(global().database, selected_workflow_id()); });

  const std::optional<int64_t> selected_id = selected_workflow_id();
  std::vector<Element> cards;
  cards.reserve(workflow_list.size());
  for (const auto& w : workflow_list) {
    // The key is the workflow's id, not its position, so a card stays tied to its workflow when
    // others are added or removed. An empty selection compares unequal to each id, so no card is
    // then marked as selected.
    cards.push_back(keyed(Str(std::to_string(w.id)),
                          component(WorkflowListCard, WorkflowListCardProps{w, selected_id == w.id, db, workflows,
                                                                            selected_workflow_id})));
  }
  Element list = cards.empty() ? div(cls("rounded-2xl border border-dashed border-slate-200 p-6 text-center text-sm "
                                         "text-slate-400"),
                                     test_id("workflow-list-empty"),
                                     "No workflows yet. Create one to start building repeatable automations.")
                               : div(cls("space-y-3"), test_id("workflow-list"), std::move(cards));

  Element editor;
  // The record is copied into the editor's props, so the borrowed pointer is not kept beyond this
  // block. A workflow just created has its id selected before the list holds it, so the select
  // prompt shows until the reload brings it in.
  if (const WorkflowRecord* selected = find_workflow(workflow_list, selected_id)) {
    editor = component(WorkflowEditor, WorkflowEditorProps{*selected, steps, runs, workflows, status_text, is_running});
  } else {
    editor = select_prompt();
  }

  return main_el(
      cls("flex-1 min-h-0 bg-[#F7FAFC]"), test_id("workflow-automation"),
      div(cls("h-full grid grid-cols-1 xl:grid-cols-[320px_minmax(0,1fr)]"),
          div(cls("border-r border-slate-200 bg-white overflow-y-auto custom-scrollbar p-5"),
              div(cls("flex items-start justify-between gap-3 mb-5"),
                  div(h1(cls("text-lg font-black text-slate-900"), "Workflow Automation"),
                      p(cls("text-xs text-slate-500 mt-1"),
                        "Persist reusable multi-step runs and replay them on demand.")),
                  button(cls("bg-slate-900 text-white px-3 py-2 rounded-xl text-sm font-bold flex items-center gap-1 "
                             "hover:bg-slate-800 transition-all shrink-0"),
                         test_id("workflow-new"), on_click([db, workflows, selected_workflow_id] {
                           // The handler passes on the page's own list and selection, which lets
                           // the creating task select the new workflow and restart the list.
                           on_new_workflow(db, workflows, selected_workflow_id);
                         }),
                         material_icon("add", 18, "text-white"), span("New"))),
              std::move(list)),
          div(cls("min-w-0 flex flex-col overflow-hidden"), std::move(editor))));
}

}  // namespace kestrune::screens::workflows
