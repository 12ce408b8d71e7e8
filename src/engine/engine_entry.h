// `process_user_query`: the engine's single entry. It answers one query in one
// conversation (the caller has already stored the query as the conversation's
// newest message, and stores the answer itself) and returns the compact JSON
// of the structured result. It has no error result: failures inside become the
// answer's text and the run's status. Cancelling the awaiting coroutine (Stop)
// ends the work at its current await and writes nothing further; the run row
// stays "running" for the Stop action to mark.
#pragma once

#include "backend/setting_keys.h"
#include "db/database.h"
#include "engine/engine_services.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrune::engine {

inline constexpr long kDefaultModelTimeoutMs = backend::setting_default_i64(backend::setting::kModelTimeoutMs);

// The reply deadline of every model call of a query: "model_timeout_ms" when
// it is a positive integer, else 90000.
long model_timeout_ms_setting(db::Connection& conn);

boost::asio::awaitable<std::string> process_user_query(db::Database db, llm::Client client, std::string query,
                                                       int64_t conversation_id, EngineOptions options = {});

// What a caller judges a query by: the reply, and the id drawn for the
// execution run of this very query (never an earlier run of the same
// conversation); absent only when the query ended before it drew one.
struct QueryOutcome {
  std::string reply;
  std::optional<int64_t> run_id;
};

// process_user_query, with the run it opened. The options' own on_run_opened
// is still told, at the moment the run is opened.
boost::asio::awaitable<QueryOutcome> run_query(db::Database db, llm::Client client, std::string query,
                                               int64_t conversation_id, EngineOptions options);

// The engine as its screen callers take it (run_query by default; tests give a
// scripted one): database, client, query, conversation id and options.
using QueryRunner =
    std::function<boost::asio::awaitable<QueryOutcome>(db::Database, llm::Client, std::string, int64_t, EngineOptions)>;
QueryRunner default_query_runner();

// The same on a private io_context of the calling thread, for callers without
// an executor of their own (the command-line shell).
std::string process_user_query_blocking(db::Database db, llm::Client client, std::string query, int64_t conversation_id,
                                        EngineOptions options = {});

}  // namespace kestrune::engine
