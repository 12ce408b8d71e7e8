/*
 * Numbers a run's events in memory and hands them over in batches to the database worker, which
 * inserts them only if the run's row was written. The shared RunRow carries that answer and the
 * first failure between jobs.
 */
#include "engine/event_logger.h"

namespace kestrune::engine {

void write_execution_events(db::Connection& conn, const std::vector<backend::ExecutionEventRecord>& events,
                            RunRow& row) {
  auto gap = backend::insert_execution_events(conn, events);
  if (gap && !row.trace_error) row.trace_error = std::move(gap);
}

void log_execution_event(RunTrace& trace, backend::ExecutionEventRecord event) {
  if (!trace.run_id) return;
  event.run_id = *trace.run_id;
  event.sequence = trace.sequence++;
  trace.pending.push_back(std::move(event));
}

void flush_execution_events(const db::Database& db, RunTrace& trace) {
  if (!trace.run_id || trace.pending.empty()) return;
  // The job holds its own share of the row, so it may outlive the trace, and it tests written on
  // the worker, after the jobs queued earlier.
  db.post([row = trace.row, events = std::move(trace.pending)](db::Connection& c) {
    if (row->written) write_execution_events(c, events, *row);
  });
  trace.pending.clear();
}

}  // namespace kestrune::engine
