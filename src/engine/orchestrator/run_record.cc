/*
 * Keeps the database row of a run in step with its answer. A run is opened before the work, which
 * yields the trace that its events are numbered on, and closed with the final status, text and
 * error. Both writes tolerate failure, so the answer does not depend on them.
 */
#include "engine/orchestrator/run_record.h"

#include "backend/execution_runs.h"
#include "backend/row_decode.h"
#include "db/async.h"
#include "engine/orchestrator/unicode_text.h"

namespace kestrune::engine {

// An error passed with a response whose status is not "failed" is dropped. For a failed one the
// given error wins unless it is blank; then the first non-blank message is used, and "Run failed."
// if there is none.
RunAnswer answer_from_response(const StructuredResponse& response, std::optional<std::string> error) {
  RunAnswer answer;
  auto text = serialize_structured_response(response);
  // If serializing fails, the text keeps its default and the status is still worked out below.
  if (text) answer.text = std::move(*text);
  if (response.status != "failed") return answer;
  answer.status = "failed";
  if (!error || unicode_trim_view(*error).empty()) {
    error = "Run failed.";
    for (const auto& m : response.messages) {
      if (!unicode_trim_view(m.message).empty()) {
        error = m.message;
        break;
      }
    }
  }
  answer.error = std::move(error);
  return answer;
}

Result<int64_t> insert_execution_run(db::Connection& conn, int64_t conversation_id, std::string_view user_query) {
  return backend::insert_with_new_id(
      conn, "INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (?, ?, ?, 'running')",
      conversation_id, user_query);
}

boost::asio::awaitable<RunTrace> open_execution_run(const db::Database& db, int64_t conversation_id,
                                                    std::string user_query) {
  auto job = [conversation_id, user_query = std::move(user_query)](db::Connection& c) {
    return insert_execution_run(c, conversation_id, user_query);
  };
  auto insert = db::run(db, std::move(job));
  auto id = co_await std::move(insert);
  RunTrace trace;
  // A run without a row is still answered; it only leaves no trace.
  if (id) trace.run_id = *id;
  co_return trace;
}

boost::asio::awaitable<void> close_execution_run(const db::Database& db, const RunTrace& trace,
                                                 const RunAnswer& answer) {
  if (!trace.run_id) co_return;
  // The answer is captured by reference, which holds because this coroutine waits for the job; the
  // caller must keep it alive until then.
  auto job = [run_id = *trace.run_id, &answer](db::Connection& c) {
    (void)backend::finish_execution_run(c, run_id, answer.status, answer.text, answer.error);
  };
  auto close = db::run(db, std::move(job));
  co_await std::move(close);
}

}  // namespace kestrune::engine
