/*
 * Numbers a run's events and stores them: the log call takes the next number from the trace, then
 * hands the insert to the database's async helper and ignores its result.
 */
#include "engine/orchestrator/event_logger.h"

#include "backend/row_decode.h"
#include "db/async.h"

namespace kestrune::engine {

Status insert_execution_event(db::Connection& conn, int64_t run_id, int64_t sequence, const ExecutionEvent& e) {
  auto id = backend::insert_with_new_id(
      conn,
      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, "
      "message, details)\n         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      run_id, sequence, e.event_type, e.status, e.domain, e.step_text, e.tool_name, e.model, e.message, e.details);
  if (!id) return id.error();
  return ok();
}

boost::asio::awaitable<void> log_execution_event(const db::Database& db, RunTrace& trace, ExecutionEvent event) {
  if (!trace.run_id) co_return;
  const int64_t run_id = *trace.run_id;
  // Taken before the write is awaited, so another event logged on this trace in the meantime gets
  // a different number. From a fresh trace, two calls use 1 and 2 and leave 3.
  const int64_t sequence = trace.sequence++;
  auto job = [run_id, sequence, event = std::move(event)](db::Connection& c) {
    // Best-effort: the trace never stops the answer.
    (void)insert_execution_event(c, run_id, sequence, event);
  };
  auto write = db::run(db, std::move(job));
  co_await std::move(write);
}

}  // namespace kestrune::engine
