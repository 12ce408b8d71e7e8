#include "engine/run_record.h"

#include "backend/execution_runs.h"
#include "db/async.h"
#include "core/text.h"
#include "core/unicode_text.h"

#include <spdlog/spdlog.h>

namespace kestrune::engine {

RunAnswer answer_from_response(const StructuredResponse& response, std::optional<std::string> error) {
  RunAnswer answer;
  auto text = serialize_structured_response(response);
  if (text) answer.text = std::move(*text);
  if (response.status != "failed") return answer;
  answer.status = "failed";
  if (!error || trim_unicode_view(*error).empty()) {
    error = "Run failed.";
    for (const auto& m : response.messages) {
      if (!trim_unicode_view(m.message).empty()) {
        error = m.message;
        break;
      }
    }
  }
  answer.error = std::move(error);
  return answer;
}

Status insert_execution_run(db::Connection& conn, int64_t run_id, int64_t conversation_id,
                            std::string_view user_query) {
  return db::execute(conn,
                     "INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (?, ?, ?, 'running')",
                     run_id, conversation_id, user_query);
}

RunTrace open_execution_run(const db::Database& db, int64_t conversation_id, std::string user_query) {
  RunTrace trace;
  trace.run_id = db.next_id();
  db.post([run_id = *trace.run_id, row = trace.row, conversation_id,
           user_query = std::move(user_query)](db::Connection& c) {
    // A run without a row is still answered; it only leaves no trace.
    auto st = insert_execution_run(c, run_id, conversation_id, user_query);
    row->written = static_cast<bool>(st);
    if (!st) spdlog::error("execution run {} could not be stored: {}", run_id, st.error().to_string());
  });
  return trace;
}

boost::asio::awaitable<void> close_execution_run(const db::Database& db, const RunTrace& trace,
                                                 const RunAnswer& answer) {
  if (!trace.run_id) co_return;
  auto job = [run_id = *trace.run_id, &trace, &answer](db::Connection& c) {
    if (!trace.row->written) return;
    auto tx = db::Transaction::begin(c);
    insert_execution_events(c, run_id, trace.pending, *trace.row);
    std::optional<std::string> error = answer.error;
    if (const auto& gap = trace.row->trace_error) {
      error = (error ? *error + "\n" : std::string()) + "Trace incomplete: " + *gap;
    }
    auto st = backend::finish_execution_run(c, run_id, answer.status, answer.text, error);
    if (!st) spdlog::error("execution run {} could not be closed: {}", run_id, st.error().to_string());
    if (tx) {
      if (auto committed = tx->commit(); !committed)
        spdlog::error("execution run {} could not be closed: {}", run_id, committed.error().to_string());
    }
  };
  auto close = db::run(db, std::move(job));
  co_await std::move(close);
}

}  // namespace kestrune::engine
