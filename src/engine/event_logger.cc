#include "engine/event_logger.h"

#include "backend/row_decode.h"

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

void insert_execution_events(db::Connection& conn, int64_t run_id, const std::vector<NumberedEvent>& events) {
  if (events.empty()) return;
  // Without a transaction the inserts still go in, one commit each.
  auto tx = db::Transaction::begin(conn);
  for (const auto& e : events) {
    // Best-effort: the trace never stops the answer.
    (void)insert_execution_event(conn, run_id, e.sequence, e.event);
  }
  if (tx) (void)tx->commit();
}

void log_execution_event(RunTrace& trace, ExecutionEvent event) {
  if (!trace.run_id) return;
  trace.pending.push_back({trace.sequence++, std::move(event)});
}

void flush_execution_events(const db::Database& db, RunTrace& trace) {
  if (!trace.run_id || trace.pending.empty()) return;
  db.post([run_id = *trace.run_id, row = trace.row, events = std::move(trace.pending)](db::Connection& c) {
    if (row->written) insert_execution_events(c, run_id, events);
  });
  trace.pending.clear();
}

}  // namespace kestrune::engine
