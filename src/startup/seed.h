// Seeding of the catalogue tables at every start: each group is written only
// when its table holds no row at all, so a fresh database (filled by the data
// migrations) is left alone and an emptied table gets the built-in rows back.
// Agents also come from "config/agents/*.json" and Python tools from the tool
// script folders. File-system problems skip entries; database errors end the
// seeding. Nothing is printed.
#pragma once

#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrune::db {

// agents, tools, agent_tools, supervisors (with supervisor_agents), planners.
Status seed_database(Connection& conn);

Status seed_agents(Connection& conn);
Status seed_tools(Connection& conn);
Status seed_agent_tools(Connection& conn);
Status seed_supervisors(Connection& conn);
Status seed_planners(Connection& conn);

// Agents whose domain is the given one or begins with it, by SQLite's LIKE
// (ASCII case-insensitive; "_" matches any one character).
Result<std::vector<int64_t>> agent_ids_of_domain(Connection& conn, std::string_view domain);

}  // namespace kestrune::db
