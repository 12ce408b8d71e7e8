/*
 * Renders one workflow step as an editable card whose fields write through to the database. Each
 * edit builds a whole record from the newest draft and hands it to the drafts hook, together with
 * a save task and a callback that restarts the steps resource; the render then shows whatever
 * record the hook returns for this step. The order field also keeps its raw text in a signal,
 * because text that does not parse has no place in a numeric field.
 */
#include "screens/workflows/workflow_step_card.h"

#include "screens/workshop_parts/typed_drafts.h"
#include "state/global_state.h"
#include "ui/hooks.h"

#include <optional>
#include <string>

namespace kestrune::screens::workflows {
namespace {

using backend::WorkflowStepRecord;

constexpr const char* kOrderField =
    "w-16 bg-slate-50 border border-slate-200 rounded-xl px-3 py-2 text-sm font-bold text-slate-700";
constexpr const char* kBadOrderField =
    "w-16 bg-red-50 border border-red-400 rounded-xl px-3 py-2 text-sm font-bold text-red-700";

}  // namespace

ui::Element WorkflowStepCard(const WorkflowStepCardProps& props) {
  using namespace ui;
  const db::Database db = state::use_global_state().peek().database;
  using Kind = TypedDrafts<WorkflowStepRecord>::Kind;
  auto drafts = use_typed_drafts<WorkflowStepRecord>();
  // What the order field holds when it is not the stored order's digits.
  auto typed_order = use_signal<std::optional<std::string>>();
  use_effect([drafts, steps = props.steps] { drafts.settle(steps.loading()); });

  const int64_t id = props.step.id;
  const WorkflowStepRecord& shown = drafts.shown(id, props.step, props.steps.loading());
  // The whole record is saved, not one column, so the edited copy must already hold the step's
  // other pending changes.
  auto save = [drafts, db, steps = props.steps, step = props.step](WorkflowStepRecord edited, Kind kind) {
    drafts.edit(
        step.id, std::move(edited), [db](WorkflowStepRecord r) { return save_workflow_step_task(db, std::move(r)); },
        [steps] { steps.restart(); }, kind);
  };
  // Starts from the newest draft and not from props.step, so that typing a prompt does not bring
  // back a name whose edit is still on its way to the database. When with_step_field returns
  // nothing, no save is made.
  auto edit = [drafts, save, step = props.step](StepField field, std::string text) {
    if (auto edited = with_step_field(drafts.newest(step.id, step), field, std::move(text))) {
      save(std::move(*edited), Kind::kTyped);
    }
  };
  auto flush_on_blur = [drafts] { return on(EventType::kFocusOut, [drafts] { drafts.flush(); }); };

  // A typed order shows as typed while it is bad or names the stored order
  // ("+7" for 7); once the order changes elsewhere the stored digits show.
  std::string order_text = std::to_string(shown.step_order);
  bool bad_order = false;
  if (const auto& typed = typed_order()) {
    // With 7 shown, "x" does not parse, so it stays in the box and turns it red. A typed "8"
    // against a shown 9 parses but differs, so the box reads "9" in its normal colours.
    const auto parsed = parse_step_order(*typed);
    if (!parsed || *parsed == shown.step_order) order_text = *typed;
    bad_order = !parsed;
  }

  return div(
      cls("bg-white rounded-3xl border border-slate-200 shadow-sm p-6 space-y-4"), test_id("workflow-step-card"),
      data("step-id", Str(std::to_string(id))),
      div(cls("flex flex-col lg:flex-row lg:items-center gap-4"),
          div(cls("flex items-center gap-3"),
              input(type("checkbox"), test_id("step-enabled"), checked(shown.enabled),
                    on_change([drafts, save, step = props.step] {
                      // Flips the flag of the newest draft, so a second click made before the list
                      // has reloaded undoes the first one.
                      WorkflowStepRecord edited = drafts.newest(step.id, step);
                      edited.enabled = !edited.enabled;
                      save(std::move(edited), Kind::kChosen);
                    })),
              input(cls(bad_order ? kBadOrderField : kOrderField), test_id("step-order"), value(order_text),
                    data("invalid", bad_order ? "true" : "false"), on_input([edit, typed_order](Event& e) {
                      // The raw text is kept before the edit is tried, so text that saves nothing
                      // is still there for the next render to show.
                      typed_order.set(e.value);
                      edit(StepField::kOrder, e.value);
                    }),
                    flush_on_blur())),
          input(cls("flex-1 bg-slate-50 border border-slate-200 rounded-xl px-4 py-3 text-sm font-bold text-slate-800"),
                test_id("step-name"), value(shown.name),
                on_input([edit](Event& e) { edit(StepField::kName, e.value); }), flush_on_blur()),
          button(cls("text-slate-400 hover:text-red-500 transition-colors self-start lg:self-auto"),
                 test_id("step-delete"), title("Delete step"),
                 on_click([db, steps = props.steps, id] { on_delete_workflow_step(db, steps, id); }),
                 material_icon("delete", 18))),
      textarea(cls("w-full min-h-[150px] bg-slate-50 border border-slate-200 rounded-2xl p-4 text-sm text-slate-700 "
                   "focus:ring-2 focus:ring-blue-500/10 focus:border-blue-500 transition-all"),
               test_id("step-prompt"), placeholder("Describe the instruction this step should run..."),
               value(shown.prompt), on_input([edit](Event& e) { edit(StepField::kPrompt, e.value); }),
               flush_on_blur()));
}

}  // namespace kestrune::screens::workflows
