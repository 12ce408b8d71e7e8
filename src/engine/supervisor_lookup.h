// The engine's own reads of supervisor rows: by domain (discovery, the plan
// executor and the step runner each look a step's domain up afresh) and all of
// them by descending routing priority (discovery's order).
#pragma once

#include "backend/supervisors_planners.h"
#include "core/error.h"
#include "db/connection.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::engine {

inline constexpr std::string_view kRowNotFound = "no rows returned by a query that expected to return at least one row";

// At most one row; none when the domain has no supervisor.
Result<std::optional<backend::SupervisorRecord>> find_supervisor_for_domain(db::Connection& conn,
                                                                           std::string_view domain);
// As above, with a missing row as the not-found error.
Result<backend::SupervisorRecord> supervisor_for_domain(db::Connection& conn, std::string_view domain);

Result<std::vector<backend::SupervisorRecord>> supervisors_by_priority(db::Connection& conn);

}  // namespace kestrune::engine
