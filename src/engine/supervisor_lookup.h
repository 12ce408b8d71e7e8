// The engine's read of one supervisor row by domain (the step runner looks a
// step's domain up afresh), a missing row being an error.
#pragma once

#include "backend/supervisors_planners.h"
#include "core/error.h"
#include "db/connection.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::engine {

inline constexpr std::string_view kRowNotFound = "no rows returned by a query that expected to return at least one row";

// The row of `backend::find_supervisor_by_domain`, with a missing row as the
// not-found error.
Result<backend::SupervisorRecord> supervisor_for_domain(db::Connection& conn, std::string_view domain);

}  // namespace kestrune::engine
