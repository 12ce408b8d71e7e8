/*
 * Keeps the history of runs and the events traced during them. A run is inserted as running,
 * gathers events, and is closed by finishing, failing or cancelling. Failing and cancelling test
 * for the running status inside the UPDATE itself, so they leave a run that has already ended as
 * it is. All run queries share one row decoder and the event query has its own, so a field added
 * to a record must also be added to each matching SELECT.
 */
#include "backend/execution_runs.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <utility>

namespace kestrune::backend {

namespace {

// Stored files rely on these texts.
constexpr std::array<std::pair<RunStatus, std::string_view>, 4> kRunStatusTexts{{
    {RunStatus::running, "running"},
    {RunStatus::completed, "completed"},
    {RunStatus::failed, "failed"},
    {RunStatus::cancelled, "cancelled"},
}};

}  // namespace

// A status missing from the table gives an empty text, which would then be written to the
// database, so a new enum value needs a table entry too. The view points at a literal and stays
// valid.
std::string_view run_status_text(RunStatus status) {
  for (const auto& [s, text] : kRunStatusTexts) {
    if (s == status) return text;
  }
  return {};
}

// Compares exactly: "failed" is found, "Failed" gives nothing.
std::optional<RunStatus> parse_run_status(std::string_view text) {
  for (const auto& [s, t] : kRunStatusTexts) {
    if (t == text) return s;
  }
  return std::nullopt;
}

// The status stays a text and is not passed through parse_run_status, so a row with an unknown
// status can still be read. The optional fields cover what a run may lack, such as finished_at
// while it is running.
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

// The event's kind, status, place in the run and creation time are required; the descriptive
// columns may be NULL, because not every event has a tool, a model or a step.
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

// Trailing periods and spaces are cut so the sentence ends in exactly one period: "disk full. ."
// gives "The run's result could not be stored: disk full." An empty reason is handled too, leaving
// the prefix and a period.
std::string unstored_run_message(std::string_view reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.remove_suffix(1);
  return "The run's result could not be stored: " + std::string(reason) + ".";
}

// Goes through fail_running_run, so a run that was already finished or cancelled keeps its status
// and message, and the call still succeeds.
Status close_unstored_run(db::Connection& conn, int64_t run_id, std::string_view reason) {
  return fail_running_run(conn, run_id, unstored_run_message(reason));
}

// The caller supplies the id, so events can refer to the run by an id known beforehand. The start
// time is not written here but left to the table.
Status insert_execution_run(db::Connection& conn, int64_t run_id, int64_t conversation_id,
                            std::string_view user_query) {
  return db::execute(conn, "INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (?, ?, ?, ?)",
                     run_id, conversation_id, user_query, run_status_text(RunStatus::running));
}

// The record's own id and created_at are ignored: a new id is drawn and the time is left to the
// table. The new id is not reported back.
Status insert_execution_event(db::Connection& conn, const ExecutionEventRecord& e) {
  auto id = insert_with_new_id(
      conn,
      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, "
      "message, details)\n         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      e.run_id, e.sequence, e.event_type, e.status, e.domain, e.step_text, e.tool_name, e.model, e.message, e.details);
  if (!id) return id.error();
  return ok();
}

// Returns the first problem as a text for the caller, or nothing when the whole batch went in.
// Failures are reported this way and not as an error status, so callers have to look at the text
// to learn of a gap.
std::optional<std::string> insert_execution_events(db::Connection& conn,
                                                   const std::vector<ExecutionEventRecord>& events) {
  // Besides avoiding an empty transaction, this guarantees that events.front() below has an
  // element.
  if (events.empty()) return std::nullopt;
  std::optional<std::string> gap;
  // Without a transaction the inserts still go in, one commit each.
  auto tx = db::Transaction::begin(conn);
  // A failed event does not end the loop. If the insert of event 5 out of 4, 5 and 6 fails, 6 is
  // still tried and the returned text names 5.
  for (const auto& e : events) {
    auto st = insert_execution_event(conn, e);
    if (st) continue;
    // The trace never stops the answer, but a gap in it is never silent.
    std::string what = fmt::format("execution event {} ({}) could not be stored: {}", e.sequence, e.event_type,
                                   st.error().to_string());
    spdlog::error("run {}: {}", e.run_id, what);
    // Every failure is logged, but only the first is returned. The move has to come after the log
    // line, which still reads the text.
    if (!gap) gap = std::move(what);
  }
  // False when the transaction could not be started, in which case there is nothing to commit. A
  // commit failure is always logged but is returned only if no insert failed before it. The log
  // line names the first event's run, so a batch should belong to one run.
  if (tx) {
    if (auto st = tx->commit(); !st) {
      spdlog::error("run {}: execution events could not be committed: {}", events.front().run_id,
                    st.error().to_string());
      if (!gap) gap = "execution events could not be committed: " + st.error().to_string();
    }
  }
  return gap;
}

// Matches by id alone and, unlike fail_running_run, does not look at the current status. Both
// texts are always assigned, so an absent one replaces whatever the row held.
Status finish_execution_run(db::Connection& conn, int64_t run_id, RunStatus status,
                            const std::optional<std::string>& final_response,
                            const std::optional<std::string>& error_message) {
  return db::execute(conn,
                     "UPDATE execution_runs SET status = ?, final_response = ?, error_message = ?, finished_at = "
                     "CURRENT_TIMESTAMP WHERE id = ?",
                     run_status_text(status), final_response, error_message, run_id);
}

// Test and change are one statement, so no other writer can end the run in between. When the run
// is not running, nothing changes and the result is still success. A stored final_response is
// kept.
Status fail_running_run(db::Connection& conn, int64_t run_id, std::string_view error_message) {
  return db::execute(conn,
                     "UPDATE execution_runs SET status = ?, error_message = ?, finished_at = CURRENT_TIMESTAMP "
                     "WHERE id = ? AND status = ?",
                     run_status_text(RunStatus::failed), error_message, run_id, run_status_text(RunStatus::running));
}

// Covers all conversations and cannot tell an abandoned run from a live one, so it belongs at a
// moment when no run is in progress.
Status fail_every_running_run(db::Connection& conn, std::string_view error_message) {
  return db::execute(conn,
                     "UPDATE execution_runs SET status = ?, error_message = ?, finished_at = CURRENT_TIMESTAMP "
                     "WHERE status = ?",
                     run_status_text(RunStatus::failed), error_message, run_status_text(RunStatus::running));
}

// The sequence number gives the order; created_at only separates events that share one.
Result<std::vector<ExecutionEventRecord>> list_execution_events(db::Connection& conn, int64_t run_id) {
  return query_rows(conn,
                    "SELECT id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, message, "
                    "details, created_at\n"
                    "         FROM execution_events\n"
                    "         WHERE run_id = ?\n"
                    "         ORDER BY sequence ASC, created_at ASC",
                    read_execution_event, run_id);
}

// Has three outcomes: an error when the read fails, an empty optional when no run has the id, and
// otherwise the record.
Result<std::optional<ExecutionRunRecord>> find_execution_run(db::Connection& conn, int64_t run_id) {
  return query_first_row(conn,
                         "SELECT id, conversation_id, user_query, status, final_response, error_message, started_at, "
                         "finished_at\n"
                         "         FROM execution_runs\n"
                         "         WHERE id = ?",
                         read_execution_run, run_id);
}

// The newest start wins whatever its status. Start times can be equal, and the higher id then
// decides, as in list_execution_runs and cancel_running_run, so all three agree on which run is
// latest.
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

// The limit goes to SQLite as given: 0 returns no runs, and a negative number means no limit.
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

// Cancels one run per call, the latest that is still running. If runs 11, 12 and 13 started in
// that order and 11 is completed, the first call cancels 13 and a second one cancels 12.
Result<bool> cancel_running_run(db::Connection& conn, int64_t conversation_id) {
  // An error message made only of white space counts as none.
  if (auto st =
          db::execute(conn,
                      "UPDATE execution_runs SET status = ?, error_message = CASE WHEN "
                      "error_message IS NOT NULL AND TRIM(error_message) <> '' THEN error_message ELSE "
                      "'Cancelled by user.' END, finished_at = CURRENT_TIMESTAMP WHERE id = (SELECT id FROM "
                      "execution_runs WHERE conversation_id = ? AND status = ? ORDER BY started_at "
                      "DESC, id DESC LIMIT 1)",
                      run_status_text(RunStatus::cancelled), conversation_id, run_status_text(RunStatus::running));
      !st) {
    return st.error();
  }
  // Must be read straight after the UPDATE, since another statement that changes rows would
  // replace the count. Zero means the conversation had no running run, which is reported as false
  // and not as an error.
  return conn.changes() > 0;
}

}  // namespace kestrune::backend
