#include "backend/workflows.h"

namespace kestrune::backend {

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

Status update_workflow(db::Connection& conn, const WorkflowRecord& w) {
  return db::execute(conn,
                     "UPDATE workflows\n"
                     "         SET name = ?, description = ?, trigger_type = ?, trigger_config = ?, status = ?, "
                     "updated_at = CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     w.name, w.description, w.trigger_type, w.trigger_config, w.status, w.id);
}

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
  return db::execute(conn, "UPDATE workflows SET updated_at = CURRENT_TIMESTAMP WHERE id = ?", s.workflow_id);
}

Result<std::vector<WorkflowStepRecord>> list_workflow_steps(db::Connection& conn, int64_t workflow_id) {
  return query_rows(conn,
                    "SELECT id, workflow_id, step_order, name, prompt, enabled, created_at, updated_at\n"
                    "         FROM workflow_steps\n"
                    "         WHERE workflow_id = ?\n"
                    "         ORDER BY step_order ASC, created_at ASC",
                    read_workflow_step, workflow_id);
}

Status fail_workflow_run(db::Connection& conn, int64_t workflow_run_id, std::string_view error_message) {
  return db::execute(conn,
                     "UPDATE workflow_runs\n"
                     "         SET status = 'failed', error_message = ?, finished_at = CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     error_message, workflow_run_id);
}

}  // namespace kestrune::backend
