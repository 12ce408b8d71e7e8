/*
 * Draws one workflow as a card and turns clicks on it into changes elsewhere. The card keeps no
 * state: a click writes the workflow's id into the selection signal it was given, and the delete
 * button passes the database, list and selection on to on_delete_workflow, which starts the task.
 */
#include "screens/workflows/workflow_list_card.h"

namespace kestrune::screens::workflows {

ui::Element WorkflowListCard(const WorkflowListCardProps& props) {
  using namespace ui;
  const backend::WorkflowRecord& w = props.workflow;
  const char* look = props.selected ? "rounded-2xl border p-4 cursor-pointer transition-all border-blue-300 "
                                      "bg-blue-50/60 shadow-sm"
                                    : "rounded-2xl border p-4 cursor-pointer transition-all border-slate-200 "
                                      "bg-white hover:border-slate-300";
  Element description;
  // Only a missing description drops the paragraph; one that is present but empty still makes it.
  if (w.description) {
    description = p(cls("text-xs text-slate-500 mt-1 line-clamp-2 whitespace-pre-wrap break-words"), *w.description);
  }
  // The handlers copy the signal and the id instead of referring to props or w, because they run
  // after this call has returned.
  return div(
      cls(look), test_id("workflow-card"), data("selected", props.selected ? "true" : "false"),
      on_click([selected = props.selected_workflow_id, id = w.id] { selected.set(id); }),
      div(cls("flex items-start justify-between gap-3"),
          div(cls("min-w-0"), h3(cls("text-sm font-bold text-slate-900 whitespace-pre-wrap break-words"), w.name),
              std::move(description)),
          span(cls("text-[10px] font-bold uppercase tracking-widest px-2 py-1 rounded-full bg-slate-100 "
                   "text-slate-500 shrink-0"),
               test_id("workflow-status-pill"), w.status)),
      div(cls("mt-3 flex items-center justify-between text-[11px] text-slate-400"),
          span(test_id("workflow-trigger"), w.trigger_type),
          button(cls("hover:text-red-500 transition-colors"), test_id("workflow-delete"), title("Delete workflow"),
                 on_click([db = props.db, workflows = props.workflows, selected = props.selected_workflow_id,
                           id = w.id](Event& e) {
                   // Keeps the card's own handler from selecting the workflow that is being
                   // deleted.
                   e.stop_propagation();
                   on_delete_workflow(db, workflows, selected, id);
                 }).stop_propagation(),
                 material_icon("delete", 16))));
}

}  // namespace kestrune::screens::workflows
