// The durable trace of the engine: one execution run per handled query and
// its ordered events. Every statement on the two tables is here: the engine's
// open, events and close, Stop's cancel, the start-up's close of interrupted
// runs, and the reads of the trace panel and the workflow history. The engine
// keeps its own buffering and calls these on the database worker.
#pragma once

#include "backend/date_time.h"
#include "backend/row_decode.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

// The statuses a run is written with; `run_status_text` is the stored text.
enum class RunStatus { running, completed, failed, cancelled };

std::string_view run_status_text(RunStatus status);
// The status a stored text names; none for a text no writer uses.
std::optional<RunStatus> parse_run_status(std::string_view text);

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

// One event of a run. The engine fills `run_id`, `sequence` and what it
// logs; `id` is drawn and `created_at` takes the column default when the row
// is inserted.
struct ExecutionEventRecord {
  int64_t id = 0;
  int64_t run_id = 0;
  int64_t sequence = 0;
  std::string event_type{};
  std::string status{};
  std::optional<std::string> domain{};
  std::optional<std::string> step_text{};
  std::optional<std::string> tool_name{};
  std::optional<std::string> model{};
  std::optional<std::string> message{};
  std::optional<std::string> details{};
  DateTime created_at{};
  friend bool operator==(const ExecutionEventRecord&, const ExecutionEventRecord&) = default;
};

ExecutionRunRecord read_execution_run(RowDecoder& row);
ExecutionEventRecord read_execution_event(RowDecoder& row);

// The row of a new run, "running", with the query as received.
Status insert_execution_run(db::Connection& conn, int64_t run_id, int64_t conversation_id, std::string_view user_query);

// One insert with a fresh row id.
Status insert_execution_event(db::Connection& conn, const ExecutionEventRecord& event);
// Inserts the events in one transaction, each on its own: one that fails is
// skipped and logged. Returns the first failure, told as the trace's gap.
std::optional<std::string> insert_execution_events(db::Connection& conn,
                                                   const std::vector<ExecutionEventRecord>& events);

// Writes all three values every time (absent ones as NULL) and the database's
// time as the finish time. An unknown id is no error.
Status finish_execution_run(db::Connection& conn, int64_t run_id, RunStatus status,
                            const std::optional<std::string>& final_response,
                            const std::optional<std::string>& error_message);

// Closes the run "failed" with that message and the database's time, if it is
// still running; any other run is left as it is.
Status fail_running_run(db::Connection& conn, int64_t run_id, std::string_view error_message);
// Every run still running, as `fail_running_run`.
Status fail_every_running_run(db::Connection& conn, std::string_view error_message);

// The error message of a run whose closing write failed:
// "The run's result could not be stored: {reason}." (the reason's own final
// full stop dropped).
std::string unstored_run_message(std::string_view reason);
// Closes a still running run "failed" with that message.
Status close_unstored_run(db::Connection& conn, int64_t run_id, std::string_view reason);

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
