// `process_user_query`: the engine's single entry. It answers one query in one
// conversation (the caller has already stored the query as the conversation's
// newest message, and stores the answer itself) and returns the compact JSON
// of the structured result. It has no error result: failures inside become the
// answer's text and the run's status. Cancelling the awaiting coroutine (Stop)
// ends the work at its current await and writes nothing further; the run row
// stays "running" for the Stop action to mark.
#pragma once

#include "db/database.h"
#include "engine/engine_services.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace kestrune::engine {

inline constexpr long kDefaultModelTimeoutMs = 90000;

// The reply deadline of every model call of a query: "model_timeout_ms" when
// it is a positive integer, else 90000.
long model_timeout_ms_setting(db::Connection& conn);

boost::asio::awaitable<std::string> process_user_query(db::Database db, llm::Client client, std::string query,
                                                       int64_t conversation_id, EngineOptions options = {});

// The same on a private io_context of the calling thread, for callers without
// an executor of their own (the command-line shell).
std::string process_user_query_blocking(db::Database db, llm::Client client, std::string query,
                                        int64_t conversation_id, EngineOptions options = {});

}  // namespace kestrune::engine
