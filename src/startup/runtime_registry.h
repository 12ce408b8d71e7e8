// The runtime registry: what the engine executes from the curated rows, i.e.
// the Python tools staged into the runtime folder. Saving a tool or a planner
// restages it; the outcome goes to three settings ("runtime_registry_status",
// "runtime_registry_refreshed_at", "runtime_registry_error") and, on failure,
// to a warning line on standard output. The refresh never fails its caller.
#pragma once

#include "backend/agents_tools.h"
#include "backend/supervisors_planners.h"
#include "core/clock.h"
#include "core/error.h"
#include "db/connection.h"

#include <optional>
#include <string>

namespace kestrune::backend {

void refresh_runtime_registry(db::Connection& conn, const Clock& clock = Clock::system());

// What record_registry_status takes of one staging: its error when it failed.
std::optional<Error> staging_failure(const Result<std::string>& staged);

// Writes the tool's columns and stamps updated_at; only a successful write
// refreshes the registry. An unknown id is no error (and still refreshes).
Status update_tool(db::Connection& conn, const ToolRecord& tool);

// The same for a planner row (planners have no time columns).
Status update_planner(db::Connection& conn, const PlannerRecord& planner);

}  // namespace kestrune::backend
