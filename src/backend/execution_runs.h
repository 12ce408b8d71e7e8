// The durable trace of the engine: one execution run per handled query and
// its ordered events. The engine inserts runs and events itself; these are the
// close, the event list and the newest run of a conversation.
#pragma once

#include "backend/date_time.h"
#include "backend/row_decode.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::backend {

struct ExecutionRunRecord {
  int64_t id = 0;
  std::optional<int64_t> conversation_id;
  std::string user_query;
  std::string status;
  std::optional<std::string> final_response;
  std::optional<std::string> error_message;
  DateTime started_at;
  std::optional<DateTime> finished_at;
  friend bool operator==(const ExecutionRunRecord&, const ExecutionRunRecord&) = default;
};

struct ExecutionEventRecord {
  int64_t id = 0;
  int64_t run_id = 0;
  int64_t sequence = 0;
  std::string event_type;
  std::string status;
  std::optional<std::string> domain;
  std::optional<std::string> step_text;
  std::optional<std::string> tool_name;
  std::optional<std::string> model;
  std::optional<std::string> message;
  std::optional<std::string> details;
  DateTime created_at;
  friend bool operator==(const ExecutionEventRecord&, const ExecutionEventRecord&) = default;
};

ExecutionRunRecord read_execution_run(RowDecoder& row);
ExecutionEventRecord read_execution_event(RowDecoder& row);

// Writes all three values every time (absent ones as NULL) and the database's
// time as the finish time. An unknown id is no error.
// The error message of a run whose closing write failed:
// "The run's result could not be stored: {reason}." (the reason's own final
// full stop dropped).
std::string unstored_run_message(std::string_view reason);
// Closes a still running run "failed" with that message.
Status close_unstored_run(db::Connection& conn, int64_t run_id, std::string_view reason);

Status finish_execution_run(db::Connection& conn, int64_t run_id, std::string_view status,
                            const std::optional<std::string>& final_response,
                            const std::optional<std::string>& error_message);

// By sequence, then creation time.
Result<std::vector<ExecutionEventRecord>> list_execution_events(db::Connection& conn, int64_t run_id);

// The run with that id, if there is one.
Result<std::optional<ExecutionRunRecord>> find_execution_run(db::Connection& conn, int64_t run_id);

// The newest run of the conversation (equal start times: the newest id).
Result<std::optional<ExecutionRunRecord>> latest_execution_run(db::Connection& conn, int64_t conversation_id);

// The newest `limit` runs of the conversation, latest start first (equal
// start times: the newest id).
Result<std::vector<ExecutionRunRecord>> list_execution_runs(db::Connection& conn, int64_t conversation_id,
                                                            int64_t limit);

// Stop: the conversation's latest-started run still "running" becomes
// "cancelled", keeps an error message it already has (else "Cancelled by
// user.") and gets the database's time as its finish. Returns whether a run
// was marked; none running is no error.
Result<bool> cancel_running_run(db::Connection& conn, int64_t conversation_id);

}  // namespace kestrune::backend
