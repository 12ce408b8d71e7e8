// The numbered events of one engine run in `execution_events`, the trace that
// the execution-trace panel and the workflow history list. An event is
// numbered when it is logged and written at the run's next durable point:
// before each model call (`flush_execution_events`) and with the run's close,
// so that a run spends one commit per stretch of work, not one per event.
// The run's writes before its close are queued behind each other on the
// database worker without waiting for them: the one connection runs them in
// order, ahead of anything asked of it later. Writing never stops the answer:
// a failed insert leaves a gap in the numbering, is logged as an error and is
// named in the run's error message; a run without a row (its insert failed,
// also logged) writes nothing further.
#pragma once

#include "backend/execution_runs.h"
#include "db/connection.h"
#include "db/database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::engine {

// Whether the run's row went in, and the first event that did not; written
// and read only on the database worker.
struct RunRow {
  bool written = false;
  std::optional<std::string> trace_error;
};

// The run's row id, the number of its next event and the events logged since
// the last durable point.
struct RunTrace {
  std::optional<int64_t> run_id;
  std::shared_ptr<RunRow> row = std::make_shared<RunRow>();
  int64_t sequence = 1;
  std::vector<backend::ExecutionEventRecord> pending;
};

// Inserts the events, keeping the first failure in `row`.
void write_execution_events(db::Connection& conn, const std::vector<backend::ExecutionEventRecord>& events,
                            RunRow& row);

// Numbers the event with the trace's run and sequence and advances it.
void log_execution_event(RunTrace& trace, backend::ExecutionEventRecord event);
// Queues the pending events for writing; nothing to write costs nothing.
void flush_execution_events(const db::Database& db, RunTrace& trace);

}  // namespace kestrune::engine
