// The numbered events of one engine run in `execution_events`, the trace that
// the execution-trace panel and the workflow history list. Writing an event is
// best-effort: a failed insert is dropped and leaves a gap in the numbering,
// and a run without a row (its insert failed) writes nothing at all.
#pragma once

#include "core/error.h"
#include "db/connection.h"
#include "db/database.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kestrune::engine {

// The run's row id (absent when its insert failed) and the number of its next event.
struct RunTrace {
  std::optional<int64_t> run_id;
  int64_t sequence = 1;
};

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

// One insert with a fresh row id; `created_at` takes the column default.
Status insert_execution_event(db::Connection& conn, int64_t run_id, int64_t sequence, const ExecutionEvent& event);

// Uses the trace's sequence for the event and advances it, whatever the insert's outcome.
boost::asio::awaitable<void> log_execution_event(const db::Database& db, RunTrace& trace, ExecutionEvent event);

}  // namespace kestrune::engine
