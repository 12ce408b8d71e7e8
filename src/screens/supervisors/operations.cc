// The supervisors workshop's tasks and loaders. Database work runs on the
// database worker; a registry refresh follows a successful create, delete,
// link or unlink in the same job (saving an existing supervisor does not
// restage anything: the engine reads supervisor rows on each run).
#include "screens/supervisors/supervisors.h"

#include "db/async.h"
#include "screens/workshop_parts/catalogue_write.h"
#include "screens/workshop_parts/models.h"

#include <fmt/format.h>

#include <utility>

namespace kestrune::screens::supervisors {

// A failed read and an empty table both give an empty list, and the caller cannot tell them apart.
// The three loaders below follow the same rule.
ui::Task<std::vector<SupervisorRecord>> load_supervisors(db::Database database) {
  auto rows = co_await db::run(database, [](db::Connection& conn) { return backend::list_supervisors(conn); });
  co_return rows ? std::move(*rows) : std::vector<SupervisorRecord>{};
}

ui::Task<std::vector<AgentInfo>> load_all_agents(db::Database database) {
  auto rows = co_await db::run(database, [](db::Connection& conn) { return backend::list_agents(conn); });
  co_return rows ? std::move(*rows) : std::vector<AgentInfo>{};
}

ui::Task<std::vector<AgentInfo>> load_linked_agents(db::Database database, int64_t supervisor_id) {
  // The id is captured by value because the job runs on the database worker, not in this
  // coroutine.
  auto job = [supervisor_id](db::Connection& conn) { return backend::agents_for_supervisor(conn, supervisor_id); };
  auto rows = co_await db::run(database, std::move(job));
  co_return rows ? std::move(*rows) : std::vector<AgentInfo>{};
}

ui::Task<std::vector<ToolRecord>> load_supervisor_tools(db::Database database, int64_t supervisor_id) {
  auto job = [supervisor_id](db::Connection& conn) { return backend::tools_for_supervisor(conn, supervisor_id); };
  auto rows = co_await db::run(database, std::move(job));
  co_return rows ? std::move(*rows) : std::vector<ToolRecord>{};
}

// Stores the form as a new supervisor or over the one being edited, depending on
// editing_supervisor. The record is filled first, then written in one job, and the form's signals
// are updated once the outcome is known. The modal closes on success only, so after a failure the
// user's entries remain next to the error text.
ui::Task<void> create_supervisor_task(state::GlobalState global, SupervisorForm form, SupervisorList supervisor_list) {
  db::Database database = global.database;
  // Copied once at the start, so a change of the signal during the waits below cannot turn an
  // update into a create halfway through.
  const std::optional<SupervisorRecord> editing = form.editing_supervisor.peek();
  SupervisorRecord record;
  if (editing) {
    record = *editing;  // id, version, response format and the artifact fast path stay as stored
  } else {
    // A new record needs its id, version and response format set here, as the assignments from the
    // form below do not cover them.
    record.id = database.next_id();
    record.version = "1.0.0";
    record.response_format = "json";
  }
  // The form is read in full before the first co_await, so the record holds its state at one
  // moment even if the user goes on typing while the save is under way.
  record.name = form.form_name.peek();
  record.description = form.form_description.peek();
  record.domain = form.form_domain.peek();
  record.instructions = form.form_instructions.peek();
  record.code = form.form_code.peek();
  record.bypass_synthesizer = form.form_bypass.peek();
  record.fast_path_keywords = form.form_keywords.peek();
  record.verification_agent_id = form.form_verifier.peek();
  record.routing_priority = form.form_priority.peek();
  record.hide_evidence = form.form_hide_evidence.peek();
  record.report_style = form.form_report_style.peek();
  // An empty pick is "Default model": absent on an edit, resolved on a create.
  const std::string picked = form.form_model.peek();
  if (!picked.empty()) {
    record.model = picked;
  } else if (editing) {
    // The record began as a copy of the stored one, so without this line an edit back to "Default
    // model" would keep the earlier pick.
    record.model = std::nullopt;
  } else {
    // Awaited here because the job below is a plain function that cannot wait for another task.
    // The new row thus stores the model that was the default at creation.
    record.model = co_await resolve_default_chat_model(global);
  }

  const bool create = !editing;
  // The job holds its own copy of the record, so the worker does not reach into this coroutine's
  // variables.
  auto job = [record, create](db::Connection& conn) {
    return create ? backend::create_supervisor(conn, record) : backend::update_supervisor(conn, record);
  };
  auto writing = write_catalogue(database, std::move(job), create ? Registry::kRefresh : Registry::kLeave);
  Status written = co_await std::move(writing);
  // Cleared before the outcome is looked at, so a failed save also leaves the saving state and can
  // be tried again.
  form.saving.set(false);
  if (written) {
    // Removes the message of an earlier failed attempt, which would otherwise still be there when
    // the modal opens again.
    form.error_text.set("");
    form.show_modal.set(false);
  } else {
    form.error_text.set(written.error().to_string());
  }
  // Runs after a failure as well, so the list shows what is stored in either case.
  supervisor_list.restart();
}

// Hands the failure text, the notice signal and the list reload to write_catalogue, and so looks
// at no result itself.
ui::Task<void> delete_supervisor_task(state::GlobalState global, int64_t id, SupervisorList supervisor_list,
                                      ui::Signal<std::string> notice) {
  auto write = [id](db::Connection& conn) { return backend::delete_supervisor(conn, id); };
  // Built outside the co_await: g++ 12 destroys the temporaries of a co_await expression twice.
  auto writing = write_catalogue(global.database, std::move(write), "Could not delete the supervisor", notice,
                                 [supervisor_list] { supervisor_list.restart(); });
  co_await std::move(writing);
}

// Writes the edited copy over the stored supervisor and reports in two signals: a sentence for the
// user, and "synced" or "error" as the state. The copy is taken by value, so edits made during the
// write are not part of it. The error's own text is not shown.
ui::Task<void> deploy_supervisor_task(state::GlobalState global, SupervisorRecord copy,
                                      ui::Signal<std::string> status_message, ui::Signal<std::string> sync_state,
                                      SupervisorList supervisor_list, AgentList linked_agents, ToolList tools) {
  auto job = [copy](db::Connection& conn) { return backend::update_supervisor(conn, copy); };
  auto writing = write_catalogue(global.database, std::move(job), Registry::kLeave);
  Status written = co_await std::move(writing);
  if (written) {
    status_message.set("Supervisor configuration deployed successfully.");
    sync_state.set("synced");
  } else {
    status_message.set("Failed to deploy supervisor changes.");
    sync_state.set("error");
  }
  // Reloaded whatever the outcome (a planner's failed deploy reloads nothing):
  // the links and reachable tools shown beside the draft are the stored ones.
  supervisor_list.restart();
  linked_agents.restart();
  tools.restart();
}

ui::Task<void> toggle_agent_assignment_task(state::GlobalState global, int64_t supervisor_id, int64_t agent_id,
                                            bool linked, AgentList linked_agents,
                                            std::optional<ToolList> reachable_tools, ui::Signal<std::string> notice) {
  // The flag is what the row showed when it was clicked; the table is not read first.
  auto write = [supervisor_id, agent_id, linked](db::Connection& conn) {
    // A true flag means the row was linked, so the click removes the link. A new link row gets its
    // id from the connection inside the job, whereas create_supervisor_task takes its id from the
    // database before the job starts.
    return linked ? backend::unlink_supervisor_agent(conn, supervisor_id, agent_id)
                  : backend::link_supervisor_agent(conn, conn.next_id(), supervisor_id, agent_id);
  };
  auto writing = write_catalogue(global.database, std::move(write),
                                 linked ? "Could not unlink the agent" : "Could not link the agent", notice,
                                 [linked_agents, reachable_tools] {
                                   linked_agents.restart();
                                   // The tool list is optional: without one, only the links are
                                   // reloaded.
                                   if (reachable_tools) reachable_tools->restart();
                                 });
  co_await std::move(writing);
}

// Formats a fixed text and runs nothing. The code itself is left out and only its size is given,
// in bytes rather than characters, so a UTF-8 "é" counts as 2.
std::string supervisor_test_report(int64_t supervisor_id, std::string_view query, std::string_view code) {
  return fmt::format(
      "// Supervisor #{} test run\n// Query  : {}\n// Code   : {} bytes\n// Status : not checked (dry run)\n"
      "// Runtime: not dispatched (dry run)\n\n// → Wire test_supervisor() to see live output.",
      supervisor_id, query, code.size());
}

ui::Task<void> run_supervisor_test_task(int64_t supervisor_id, std::string query, std::string code,
                                        ui::Signal<std::string> test_output, ui::Signal<bool> is_running) {
  // The report is set before the running flag is cleared, so the output is already in place when
  // the run counts as over.
  test_output.set(supervisor_test_report(supervisor_id, query, code));
  is_running.set(false);
  // Nothing is awaited here, so this statement is what makes the function a coroutine and lets it
  // return a Task.
  co_return;
}

}  // namespace kestrune::screens::supervisors
