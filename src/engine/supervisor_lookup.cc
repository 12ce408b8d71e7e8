#include "engine/supervisor_lookup.h"

#include "backend/row_decode.h"

#include <string>

namespace kestrune::engine {

Result<std::optional<backend::SupervisorRecord>> find_supervisor_for_domain(db::Connection& conn,
                                                                           std::string_view domain) {
  return backend::query_first_row(conn, "SELECT * FROM supervisors WHERE domain = ?", backend::read_supervisor,
                                  domain);
}

Result<backend::SupervisorRecord> supervisor_for_domain(db::Connection& conn, std::string_view domain) {
  auto row = find_supervisor_for_domain(conn, domain);
  if (!row) return row.error();
  if (!*row) return Error(std::string(kRowNotFound));
  return std::move(**row);
}

Result<std::vector<backend::SupervisorRecord>> supervisors_by_priority(db::Connection& conn) {
  return backend::query_rows(conn, "SELECT * FROM supervisors ORDER BY routing_priority DESC",
                             backend::read_supervisor);
}

}  // namespace kestrune::engine
