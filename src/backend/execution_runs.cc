#include "backend/execution_runs.h"

namespace kestrune::backend {

ExecutionRunRecord read_execution_run(RowDecoder& r) {
  return ExecutionRunRecord{
      .id = r.i64("id"),
      .conversation_id = r.opt_i64("conversation_id"),
      .user_query = r.text("user_query"),
      .status = r.text("status"),
      .final_response = r.opt_text("final_response"),
      .error_message = r.opt_text("error_message"),
      .started_at = r.date_time("started_at"),
      .finished_at = r.opt_date_time("finished_at"),
  };
}

ExecutionEventRecord read_execution_event(RowDecoder& r) {
  return ExecutionEventRecord{
      .id = r.i64("id"),
      .run_id = r.i64("run_id"),
      .sequence = r.i64("sequence"),
      .event_type = r.text("event_type"),
      .status = r.text("status"),
      .domain = r.opt_text("domain"),
      .step_text = r.opt_text("step_text"),
      .tool_name = r.opt_text("tool_name"),
      .model = r.opt_text("model"),
      .message = r.opt_text("message"),
      .details = r.opt_text("details"),
      .created_at = r.date_time("created_at"),
  };
}

std::string unstored_run_message(std::string_view reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.remove_suffix(1);
  return "The run's result could not be stored: " + std::string(reason) + ".";
}

Status close_unstored_run(db::Connection& conn, int64_t run_id, std::string_view reason) {
  return db::execute(conn,
                     "UPDATE execution_runs SET status = 'failed', error_message = ?, "
                     "finished_at = CURRENT_TIMESTAMP WHERE id = ? AND status = 'running'",
                     unstored_run_message(reason), run_id);
}

Status finish_execution_run(db::Connection& conn, int64_t run_id, std::string_view status,
                            const std::optional<std::string>& final_response,
                            const std::optional<std::string>& error_message) {
  return db::execute(conn,
                     "UPDATE execution_runs SET status = ?, final_response = ?, error_message = ?, finished_at = "
                     "CURRENT_TIMESTAMP WHERE id = ?",
                     status, final_response, error_message, run_id);
}

Result<std::vector<ExecutionEventRecord>> list_execution_events(db::Connection& conn, int64_t run_id) {
  return query_rows(conn,
                    "SELECT id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, message, "
                    "details, created_at\n"
                    "         FROM execution_events\n"
                    "         WHERE run_id = ?\n"
                    "         ORDER BY sequence ASC, created_at ASC",
                    read_execution_event, run_id);
}

Result<std::optional<ExecutionRunRecord>> find_execution_run(db::Connection& conn, int64_t run_id) {
  return query_first_row(conn,
                         "SELECT id, conversation_id, user_query, status, final_response, error_message, started_at, "
                         "finished_at\n"
                         "         FROM execution_runs\n"
                         "         WHERE id = ?",
                         read_execution_run, run_id);
}

Result<std::optional<ExecutionRunRecord>> latest_execution_run(db::Connection& conn, int64_t conversation_id) {
  return query_first_row(conn,
                         "SELECT id, conversation_id, user_query, status, final_response, error_message, started_at, "
                         "finished_at\n"
                         "         FROM execution_runs\n"
                         "         WHERE conversation_id = ?\n"
                         "         ORDER BY started_at DESC, id DESC\n"
                         "         LIMIT 1",
                         read_execution_run, conversation_id);
}

Result<std::vector<ExecutionRunRecord>> list_execution_runs(db::Connection& conn, int64_t conversation_id,
                                                            int64_t limit) {
  return query_rows(conn,
                    "SELECT id, conversation_id, user_query, status, final_response, error_message, started_at, "
                    "finished_at\n"
                    "         FROM execution_runs\n"
                    "         WHERE conversation_id = ?\n"
                    "         ORDER BY started_at DESC, id DESC\n"
                    "         LIMIT ?",
                    read_execution_run, conversation_id, limit);
}

Result<bool> cancel_running_run(db::Connection& conn, int64_t conversation_id) {
  // An error message made only of white space counts as none.
  if (auto st = db::execute(conn,
                            "UPDATE execution_runs SET status = 'cancelled', error_message = CASE WHEN "
                            "error_message IS NOT NULL AND TRIM(error_message) <> '' THEN error_message ELSE "
                            "'Cancelled by user.' END, finished_at = CURRENT_TIMESTAMP WHERE id = (SELECT id FROM "
                            "execution_runs WHERE conversation_id = ? AND status = 'running' ORDER BY started_at "
                            "DESC, id DESC LIMIT 1)",
                            conversation_id);
      !st) {
    return st.error();
  }
  return conn.changes() > 0;
}

}  // namespace kestrune::backend
