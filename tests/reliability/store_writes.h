// Run and event rows for the reliability tests, written the way the engine
// writes them: one insert per row with a fresh id, events numbered per run.
#pragma once

#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <string_view>

namespace kestrune::reliability {

// The new run's id.
Result<int64_t> store_run(db::Connection& conn, int64_t conversation_id, std::string_view query);
// The new event's id.
Result<int64_t> store_event(db::Connection& conn, int64_t run_id, int64_t sequence, std::string_view type);

}  // namespace kestrune::reliability
