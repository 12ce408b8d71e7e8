/*
 * Stores workflows, their ordered steps, and the records of runs and step runs. A run is written
 * in stages: it is inserted as 'running', given a conversation, and later closed as completed or
 * failed; each step run is likewise inserted as 'running' and closed with its outcome. The calls
 * do not check that order, so the caller has to keep it. Edits to steps also move the parent
 * workflow's `updated_at`, which decides its place in the workflow list. Adding and deleting a
 * step take several dependent statements and so run in a transaction.
 */
#include "backend/workflows.h"

#include "backend/row_decode.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrune::backend {

// Looks columns up by name, so `kWorkflowColumns` must list each one used here.
WorkflowRecord read_workflow(RowDecoder& r) {
  return WorkflowRecord{
      .id = r.i64("id"),
      .name = r.text("name"),
      .description = r.opt_text("description"),
      .trigger_type = r.text("trigger_type"),
      .trigger_config = r.opt_text("trigger_config"),
      .status = r.text("status"),
      .created_at = r.date_time("created_at"),
      .updated_at = r.date_time("updated_at"),
  };
}

WorkflowStepRecord read_workflow_step(RowDecoder& r) {
  return WorkflowStepRecord{
      .id = r.i64("id"),
      .workflow_id = r.i64("workflow_id"),
      .step_order = r.i64("step_order"),
      .name = r.text("name"),
      .prompt = r.text("prompt"),
      .enabled = r.boolean("enabled"),
      .created_at = r.date_time("created_at"),
      .updated_at = r.date_time("updated_at"),
  };
}

// The conversation is optional because a run is inserted before it has one. `finished_at` is
// filled in by the calls that complete or fail the run, so it is empty while the run is in
// progress.
WorkflowRunRecord read_workflow_run(RowDecoder& r) {
  return WorkflowRunRecord{
      .id = r.i64("id"),
      .workflow_id = r.i64("workflow_id"),
      .conversation_id = r.opt_i64("conversation_id"),
      .status = r.text("status"),
      .summary = r.opt_text("summary"),
      .error_message = r.opt_text("error_message"),
      .created_at = r.date_time("created_at"),
      .finished_at = r.opt_date_time("finished_at"),
  };
}

// `step_order` is the step run's own copy, taken at insert. Renumbering the workflow's steps later
// leaves the order shown for past runs as it was.
WorkflowStepRunRecord read_workflow_step_run(RowDecoder& r) {
  return WorkflowStepRunRecord{
      .id = r.i64("id"),
      .workflow_run_id = r.i64("workflow_run_id"),
      .workflow_step_id = r.i64("workflow_step_id"),
      .execution_run_id = r.opt_i64("execution_run_id"),
      .step_order = r.i64("step_order"),
      .status = r.text("status"),
      .output = r.opt_text("output"),
      .error_message = r.opt_text("error_message"),
      .created_at = r.date_time("created_at"),
      .finished_at = r.opt_date_time("finished_at"),
  };
}

// Overwrites all the editable columns at once, so start from a loaded record: a field left at its
// default is written too. The record's own timestamps are ignored.
Status update_workflow(db::Connection& conn, const WorkflowRecord& w) {
  return db::execute(conn,
                     "UPDATE workflows\n"
                     "         SET name = ?, description = ?, trigger_type = ?, trigger_config = ?, status = ?, "
                     "updated_at = CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     w.name, w.description, w.trigger_type, w.trigger_config, w.status, w.id);
}

namespace {

// Called after a step changes, so that an edit to a step counts as an edit to its workflow and
// lifts it in `list_workflows`.
Status touch_workflow(db::Connection& conn, int64_t workflow_id) {
  return db::execute(conn, "UPDATE workflows SET updated_at = CURRENT_TIMESTAMP WHERE id = ?", workflow_id);
}

}  // namespace

// `workflow_id` is not written to the step; it only selects the workflow to touch. It must
// therefore be the step's real owner, or another workflow's time moves. The touch is skipped when
// the step update fails.
Status update_workflow_step(db::Connection& conn, const WorkflowStepRecord& s) {
  if (auto st = db::execute(conn,
                            "UPDATE workflow_steps\n"
                            "         SET step_order = ?, name = ?, prompt = ?, enabled = ?, updated_at = "
                            "CURRENT_TIMESTAMP\n"
                            "         WHERE id = ?",
                            s.step_order, s.name, s.prompt, s.enabled, s.id);
      !st) {
    return st;
  }
  return touch_workflow(conn, s.workflow_id);
}

// `delete_workflow_step` renumbers steps in the order returned here, so a change to this sort also
// changes the positions it stores. Disabled steps are included; a caller that runs the steps has
// to look at `enabled`.
Result<std::vector<WorkflowStepRecord>> list_workflow_steps(db::Connection& conn, int64_t workflow_id) {
  return query_rows(conn,
                    "SELECT id, workflow_id, step_order, name, prompt, enabled, created_at, updated_at\n"
                    "         FROM workflow_steps\n"
                    "         WHERE workflow_id = ?\n"
                    "         ORDER BY step_order ASC, created_at ASC",
                    read_workflow_step, workflow_id);
}

// Leaves `summary` and the step runs alone; a step run still in progress has to be closed by its
// own call.
Status fail_workflow_run(db::Connection& conn, int64_t workflow_run_id, std::string_view error_message) {
  return db::execute(conn,
                     "UPDATE workflow_runs\n"
                     "         SET status = 'failed', error_message = ?, finished_at = CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     error_message, workflow_run_id);
}

namespace {

// Keeps the list and the single read in step with `read_workflow`.
constexpr std::string_view kWorkflowColumns =
    "id, name, description, trigger_type, trigger_config, status, created_at, updated_at";

}  // namespace

Result<std::vector<WorkflowRecord>> list_workflows(db::Connection& conn) {
  // The id breaks ties of equal second-resolution times: newest first.
  return query_rows(
      conn,
      fmt::format("SELECT {} FROM workflows ORDER BY updated_at DESC, created_at DESC, id DESC", kWorkflowColumns),
      read_workflow);
}

// Unlike `find_workflow_run`, this turns a missing row into an error, so callers get a plain
// record. In `**row` the first star opens the result and the second the optional, which is why
// both are checked first.
Result<WorkflowRecord> get_workflow(db::Connection& conn, int64_t workflow_id) {
  auto row = query_first_row(conn, fmt::format("SELECT {} FROM workflows WHERE id = ?", kWorkflowColumns),
                             read_workflow, workflow_id);
  if (!row) return row.error();
  if (!*row) return Error(fmt::format("Workflow {} not found.", workflow_id));
  return std::move(**row);
}

// The new workflow is a draft with a manual trigger, no trigger config and no steps. The two texts
// fill the name and the description, after the id supplied by `insert_with_new_id`.
Result<int64_t> create_workflow(db::Connection& conn) {
  return insert_with_new_id(conn,
                            "INSERT INTO workflows (id, name, description, trigger_type, trigger_config, status) "
                            "VALUES (?, ?, ?, 'manual', NULL, 'draft')",
                            "New Workflow", "New workflow");
}

Status delete_workflow(db::Connection& conn, int64_t workflow_id) {
  return db::execute(conn, "DELETE FROM workflows WHERE id = ?", workflow_id);
}

// The next position is read and then used by the insert, so both belong to one transaction. The
// commit comes last, after the step is in and the workflow touched; an earlier failure returns
// without reaching it.
Result<int64_t> add_workflow_step(db::Connection& conn, int64_t workflow_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return tx.error();
  // Steps numbered up to 3 give 4, and the new step is named "Step 4". With no steps MAX is null,
  // COALESCE makes it 0, and the first step gets 1.
  auto next = db::query_one(
      conn, "SELECT COALESCE(MAX(step_order), 0) + 1 FROM workflow_steps WHERE workflow_id = ?",
      [](const db::Row& r) { return r.i64_at(0); }, workflow_id);
  if (!next) return next.error();
  // The aggregate query yields a row even for an empty workflow, so the 1 is only a fallback.
  const int64_t order = next->value_or(1);
  auto step_id = insert_with_new_id(conn,
                                    "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt, enabled) "
                                    "VALUES (?, ?, ?, ?, ?, 1)",
                                    workflow_id, order, fmt::format("Step {}", order),
                                    "Describe the action this workflow step should perform.");
  if (!step_id) return step_id.error();
  if (auto st = touch_workflow(conn, workflow_id); !st) return st.error();
  if (auto st = tx->commit(); !st) return st.error();
  return *step_id;
}

Status delete_workflow_step(db::Connection& conn, int64_t step_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return tx.error();
  // The owner has to be read before the delete, as the step's row is the only place this function
  // can learn it from.
  auto owner = db::query_one(
      conn, "SELECT workflow_id FROM workflow_steps WHERE id = ?", [](const db::Row& r) { return r.i64_at(0); },
      step_id);
  if (!owner) return owner.error();
  if (auto st = db::execute(conn, "DELETE FROM workflow_steps WHERE id = ?", step_id); !st) return st;
  // With an unknown step id there is no owner: the delete matches nothing, the renumbering is
  // skipped, and the empty transaction is still committed.
  if (*owner) {
    auto rest = list_workflow_steps(conn, **owner);
    if (!rest) return rest.error();
    // Closes the gap left by the deleted step. Of steps 1, 2, 3 and 4, deleting 2 leaves 1, 3 and
    // 4, which become 1, 2 and 3. Each remaining step gets a new `updated_at`, even if its number
    // stays the same.
    int64_t position = 0;
    for (const auto& step : *rest) {
      if (auto st =
              db::execute(conn, "UPDATE workflow_steps SET step_order = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                          ++position, step.id);
          !st) {
        return st;
      }
    }
    if (auto st = touch_workflow(conn, **owner); !st) return st;
  }
  return tx->commit();
}

// A missing run is an empty optional here, leaving it to the caller to decide whether that is an
// error.
Result<std::optional<WorkflowRunRecord>> find_workflow_run(db::Connection& conn, int64_t workflow_run_id) {
  return query_first_row(conn,
                         "SELECT id, workflow_id, conversation_id, status, summary, error_message, created_at, "
                         "finished_at FROM workflow_runs WHERE id = ?",
                         read_workflow_run, workflow_run_id);
}

Result<std::vector<WorkflowRunRecord>> list_workflow_runs(db::Connection& conn, int64_t workflow_id) {
  return query_rows(conn,
                    "SELECT id, workflow_id, conversation_id, status, summary, error_message, created_at, finished_at\n"
                    "         FROM workflow_runs\n"
                    "         WHERE workflow_id = ?\n"
                    "         ORDER BY created_at DESC, id DESC",
                    read_workflow_run, workflow_id);
}

// Finds executions through the conversation they share with the run, so it returns those of the
// whole conversation, whichever run started them. A run with no conversation yet gives an empty
// list, since a null id matches nothing in the join. A limit of 0 is bound as 1.
Result<std::vector<ExecutionRunRecord>> list_workflow_run_executions(db::Connection& conn, int64_t workflow_run_id,
                                                                     int64_t limit) {
  return query_rows(conn,
                    "SELECT er.id, er.conversation_id, er.user_query, er.status, er.final_response, "
                    "er.error_message, er.started_at, er.finished_at\n"
                    "         FROM execution_runs er\n"
                    "         INNER JOIN workflow_runs wr ON wr.conversation_id = er.conversation_id\n"
                    "         WHERE wr.id = ?\n"
                    "         ORDER BY er.started_at DESC, er.id DESC\n"
                    "         LIMIT ?",
                    read_execution_run, workflow_run_id, std::max<int64_t>(limit, 1));
}

// Ordered by the position stored with each step run, not by the step's present position in the
// workflow.
Result<std::vector<WorkflowStepRunRecord>> list_workflow_step_runs(db::Connection& conn, int64_t workflow_run_id) {
  return query_rows(conn,
                    "SELECT id, workflow_run_id, workflow_step_id, execution_run_id, step_order, status, output, "
                    "error_message, created_at, finished_at\n"
                    "         FROM workflow_step_runs\n"
                    "         WHERE workflow_run_id = ?\n"
                    "         ORDER BY step_order ASC, created_at ASC, id ASC",
                    read_workflow_step_run, workflow_run_id);
}

// The caller supplies the id, so it knows the run's id before the row exists. The conversation
// stays unset until the next call fills it in.
Status insert_workflow_run(db::Connection& conn, int64_t workflow_run_id, int64_t workflow_id) {
  return db::execute(conn, "INSERT INTO workflow_runs (id, workflow_id, status) VALUES (?, ?, 'running')",
                     workflow_run_id, workflow_id);
}

Status set_workflow_run_conversation(db::Connection& conn, int64_t workflow_run_id, int64_t conversation_id) {
  return db::execute(conn, "UPDATE workflow_runs SET conversation_id = ? WHERE id = ?", conversation_id,
                     workflow_run_id);
}

// The execution run is stored as null at this point, because it is only recorded when the step run
// finishes.
Status insert_workflow_step_run(db::Connection& conn, int64_t step_run_id, int64_t workflow_run_id,
                                int64_t workflow_step_id, int64_t step_order) {
  return db::execute(conn,
                     "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, execution_run_id, "
                     "step_order, status) VALUES (?, ?, ?, NULL, ?, 'running')",
                     step_run_id, workflow_run_id, workflow_step_id, step_order);
}

// Writes all four outcome fields, so an absent one is stored as null. The final status comes from
// the caller and replaces 'running'.
Status finish_workflow_step_run(db::Connection& conn, int64_t step_run_id, const WorkflowStepRunOutcome& o) {
  return db::execute(conn,
                     "UPDATE workflow_step_runs\n"
                     "         SET execution_run_id = ?, status = ?, output = ?, error_message = ?, "
                     "finished_at = CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     o.execution_run_id, o.status, o.output, o.error_message, step_run_id);
}

// The counterpart of `fail_workflow_run`: it sets the summary and leaves `error_message` as it is.
Status complete_workflow_run(db::Connection& conn, int64_t workflow_run_id, std::string_view summary) {
  return db::execute(conn,
                     "UPDATE workflow_runs SET status = 'completed', summary = ?, finished_at = CURRENT_TIMESTAMP "
                     "WHERE id = ?",
                     summary, workflow_run_id);
}

}  // namespace kestrune::backend
