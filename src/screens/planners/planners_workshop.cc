// The page of "/planners": header with the filter and "Initialize Planner",
// the grid or the details view, and the modal while it is open.
#include "screens/planners/planners.h"

#include "backend/supervisors_planners.h"
#include "db/async.h"
#include "screens/workshop_parts/catalogue_frame.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens::planners {
namespace {

// A query that fails ends as an empty list, so the resource holds a plain vector and its readers
// have no error case to handle.
ui::Task<std::vector<PlannerRecord>> load_planners(db::Database database) {
  auto rows = co_await db::run(database, [](db::Connection& conn) { return backend::list_planners(conn); });
  co_return rows ? std::move(*rows) : std::vector<PlannerRecord>{};
}

}  // namespace

ui::Element PlannersWorkshop() {
  using namespace ui;
  const auto global_state = state::use_global_state();
  // One list serves the grid, the details view and the save and delete tasks, so a reload started
  // by one of them reaches whichever view is open.
  const auto planner_list = use_resource([global_state] { return load_planners(global_state().database); });
  const auto selected_planner = use_signal<std::optional<PlannerRecord>>();
  const auto show_modal = use_signal<bool>(false);
  // Empty while the modal creates a planner, set while it edits one; the save task reads it to
  // choose between the two.
  const auto editing_planner = use_signal<std::optional<PlannerRecord>>();
  const auto form_name = use_signal<std::string>();
  const auto form_description = use_signal<std::string>();
  const auto form_domain = use_signal<std::string>();
  const auto form_instructions = use_signal<std::string>();
  const auto form_code = use_signal<std::string>();
  const auto search_query = use_signal<std::string>();
  const auto saving = use_signal<bool>(false);
  const auto modal_error = use_signal<std::string>();
  const auto notice = use_signal<std::string>();

  // The initializers are positional and must keep the member order of PlannerForm. The five text
  // signals share one type, as do show_modal and saving, so a swapped pair would still compile and
  // write into the wrong field.
  const PlannerForm form{editing_planner, form_name,  form_description, form_domain, form_instructions,
                         form_code,       show_modal, saving,           modal_error};

  // Clears what an earlier edit or failed save left in the shared signals before the modal opens;
  // without this a new planner would start with the old texts.
  auto on_open_new_planner = [form] {
    form.editing_planner.set(std::nullopt);
    form.form_name.set("");
    form.form_description.set("");
    form.form_domain.set("");
    form.form_instructions.set("");
    form.form_code.set("");
    form.error_text.set("");
    form.show_modal.set(true);
  };
  // Copies the record into the form, so typing changes the signals and not the listed planner. An
  // absent optional text becomes "", which the form cannot tell from a stored empty one.
  const auto on_edit_planner = use_callback<void(PlannerRecord)>([form](PlannerRecord planner) {
    form.editing_planner.set(planner);
    form.form_name.set(planner.name);
    form.form_description.set(planner.description.value_or(""));
    form.form_domain.set(planner.domain);
    form.form_instructions.set(planner.instructions.value_or(""));
    form.form_code.set(planner.code.value_or(""));
    form.error_text.set("");
    form.show_modal.set(true);
  });
  const auto on_save_planner = use_callback<void()>([global_state, planner_list, form] {
    if (form.saving.peek()) return;  // one save at a time: a second press would make a second planner
    // Set before the spawn, so a second press is refused even if the task has not started yet. The
    // task receives the same signal through form.
    form.saving.set(true);
    // The global state is copied at the moment of the press, while form carries signals whose
    // values are read when the task runs.
    spawn([global = global_state.peek(), planner_list, form] { return save_planner_task(global, form, planner_list); });
  });
  const auto on_delete_planner = use_callback<void(int64_t)>([global_state, planner_list, notice](int64_t id) {
    spawn([global = global_state.peek(), id, planner_list, notice] {
      return delete_planner_task(global, id, planner_list, notice);
    });
  });

  Element body;
  // The selection alone picks the view. search_query belongs to the page, so the filter text
  // survives a visit to the details view.
  if (selected_planner()) {
    body = component(PlannerDetails, PlannerDetailsProps{selected_planner, planner_list});
  } else {
    body = component(PlannerGrid, PlannerGridProps{planner_list, selected_planner, search_query, on_edit_planner,
                                                   on_delete_planner});
  }
  Element modal;
  // The modal exists only while it is shown, but its texts live in the page's signals, so removing
  // it does not clear them; the two open handlers do.
  if (show_modal()) {
    modal =
        component(PlannerModal, PlannerModalProps{show_modal, editing_planner, form_name, form_description, form_domain,
                                                  form_instructions, form_code, on_save_planner, saving, modal_error});
  }
  // The header and the grid get the same search_query, which is how text typed above reaches the
  // filter below. The notice bar shares its signal with the delete task in the same way.
  return div(
      cls("flex flex-col h-full bg-slate-50"), test_id("planners-workshop"),
      component(WorkshopHeader, WorkshopHeaderProps{"architecture", "Planners Workshop", "Domain Orchestration Service",
                                                    "Filter planners...", "Initialize Planner", search_query,
                                                    Callback<void()>(on_open_new_planner), "planner"}),
      component(NoticeBar, NoticeBarProps{notice, "planners-notice"}),
      div(cls("flex-1 min-h-0 overflow-y-auto px-8 pt-2"), std::move(body)), std::move(modal));
}

}  // namespace kestrune::screens::planners
