/*
 * Flattens a nested lookup result: a failed query and an absent row both become errors, a found
 * row is moved out.
 */
#include "engine/supervisor_lookup.h"

#include <string>

namespace kestrune::engine {

Result<backend::SupervisorRecord> supervisor_for_domain(db::Connection& conn, std::string_view domain) {
  auto row = backend::find_supervisor_by_domain(conn, domain);
  if (!row) return row.error();
  if (!*row) return Error(std::string(kRowNotFound));
  return std::move(**row);
}

}  // namespace kestrune::engine
