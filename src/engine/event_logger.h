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

#include "core/error.h"
#include "db/connection.h"
#include "db/database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::engine {

struct ExecutionEvent {
  ExecutionEvent(std::string type, std::string event_status)
      : event_type(std::move(type)), status(std::move(event_status)) {}

  std::string event_type;
  std::string status;
  std::optional<std::string> domain;
  std::optional<std::string> step_text;
  std::optional<std::string> tool_name;
  std::optional<std::string> model;
  std::optional<std::string> message;
  std::optional<std::string> details;
};

struct NumberedEvent {
  int64_t sequence = 0;
  ExecutionEvent event;
};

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
  std::vector<NumberedEvent> pending;
};

// One insert with a fresh row id; `created_at` takes the column default.
Status insert_execution_event(db::Connection& conn, int64_t run_id, int64_t sequence, const ExecutionEvent& event);
// Inserts the events in one transaction, each on its own: one that fails is
// skipped and logged, and the first failure is kept in `row`.
void insert_execution_events(db::Connection& conn, int64_t run_id, const std::vector<NumberedEvent>& events,
                             RunRow& row);

// Numbers the event with the trace's sequence and advances it.
void log_execution_event(RunTrace& trace, ExecutionEvent event);
// Queues the pending events for writing; nothing to write costs nothing.
void flush_execution_events(const db::Database& db, RunTrace& trace);

}  // namespace kestrune::engine
