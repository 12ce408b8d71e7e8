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

}  // namespace kestrune::backend
