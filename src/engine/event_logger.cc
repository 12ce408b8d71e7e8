#include "engine/event_logger.h"

#include "backend/row_decode.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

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

void insert_execution_events(db::Connection& conn, int64_t run_id, const std::vector<NumberedEvent>& events,
                             RunRow& row) {
  if (events.empty()) return;
  // Without a transaction the inserts still go in, one commit each.
  auto tx = db::Transaction::begin(conn);
  for (const auto& e : events) {
    auto st = insert_execution_event(conn, run_id, e.sequence, e.event);
    if (st) continue;
    // The trace never stops the answer, but a gap in it is never silent.
    std::string what = fmt::format("execution event {} ({}) could not be stored: {}", e.sequence, e.event.event_type,
                                   st.error().to_string());
    spdlog::error("run {}: {}", run_id, what);
    if (!row.trace_error) row.trace_error = std::move(what);
  }
  if (tx) {
    if (auto st = tx->commit(); !st) {
      spdlog::error("run {}: execution events could not be committed: {}", run_id, st.error().to_string());
      if (!row.trace_error) row.trace_error = "execution events could not be committed: " + st.error().to_string();
    }
  }
}

void log_execution_event(RunTrace& trace, ExecutionEvent event) {
  if (!trace.run_id) return;
  trace.pending.push_back({trace.sequence++, std::move(event)});
}

void flush_execution_events(const db::Database& db, RunTrace& trace) {
  if (!trace.run_id || trace.pending.empty()) return;
  db.post([run_id = *trace.run_id, row = trace.row, events = std::move(trace.pending)](db::Connection& c) {
    if (row->written) insert_execution_events(c, run_id, events, *row);
  });
  trace.pending.clear();
}

}  // namespace kestrune::engine
