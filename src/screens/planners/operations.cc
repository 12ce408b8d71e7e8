// The planners workshop's tasks. Database work runs on the database worker;
// a registry refresh follows every successful write, in the same job.
#include "screens/planners/planners.h"

#include "screens/workshop_parts/catalogue_write.h"
#include "screens/workshop_parts/models.h"
#include "startup/runtime_registry.h"

#include <utility>

namespace kestrune::screens::planners {

ui::Task<void> save_planner_task(state::GlobalState global, PlannerForm form, PlannerList planner_list) {
  db::Database database = global.database;
  const std::optional<PlannerRecord> editing = form.editing_planner.peek();
  PlannerRecord record;
  if (editing) {
    record = *editing;  // id, model, version and response format stay as stored
  } else {
    record.model = co_await resolve_default_chat_model(global);
    record.id = database.next_id();
    record.version = "1.0.0";
    record.response_format = "json";
  }
  record.name = form.form_name.peek();
  record.description = form.form_description.peek();
  record.domain = form.form_domain.peek();
  record.instructions = form.form_instructions.peek();
  record.code = form.form_code.peek();

  const bool create = !editing;
  auto job = [record, create](db::Connection& conn) {
    return create ? backend::create_planner(conn, record) : backend::update_planner(conn, record);
  };
  // update_planner refreshes the registry itself.
  auto writing = write_catalogue(database, std::move(job), create ? Registry::kRefresh : Registry::kLeave);
  Status written = co_await std::move(writing);
  form.saving.set(false);
  if (written) {
    form.error_text.set("");
    form.show_modal.set(false);
  } else {
    form.error_text.set(
        written.error().context(create ? "Could not create the planner" : "Could not save the planner").to_string());
  }
  planner_list.restart();
}

ui::Task<void> delete_planner_task(state::GlobalState global, int64_t id, PlannerList planner_list,
                                   ui::Signal<std::string> notice) {
  auto write = [id](db::Connection& conn) { return backend::delete_planner(conn, id); };
  // Built outside the co_await: g++ 12 destroys the temporaries of a co_await expression twice.
  auto writing = write_catalogue(global.database, std::move(write), "Could not delete the planner", notice,
                                 [planner_list] { planner_list.restart(); });
  co_await std::move(writing);
}

ui::Task<void> deploy_planner_task(state::GlobalState global, PlannerRecord copy,
                                   ui::Signal<std::string> status_message, ui::Signal<std::string> sync_state,
                                   ui::Signal<std::optional<PlannerRecord>> selected_planner,
                                   PlannerList planner_list) {
  auto job = [copy](db::Connection& conn) { return backend::update_planner(conn, copy); };
  auto writing = write_catalogue(global.database, std::move(job), Registry::kLeave);  // refreshed by update_planner
  Status written = co_await std::move(writing);
  if (!written) {
    // A failed planner deploy keeps the list as it is (a supervisor's reloads
    // its lists either way): nothing was written, and the typed texts stay
    // for the retry.
    status_message.set("Failed to deploy planner strategy.");
    sync_state.set("error");
    co_return;
  }
  status_message.set("Planner strategy deployed successfully.");
  sync_state.set("synced");
  // The stored row is now the copy: the view is no longer a draft.
  if (selected_planner.peek() && selected_planner.peek()->id == copy.id) selected_planner.set(copy);
  planner_list.restart();
}

}  // namespace kestrune::screens::planners
