/*
 * Restages the Python tools after a tool or planner row is saved and reports how that went. Both
 * updates hand the status of their write to refresh_after, which refreshes the registry and then
 * returns success whatever the staging did. A caller therefore sees an error just when the row
 * itself was not written.
 */
#include "startup/runtime_registry.h"

#include "backend/settings.h"
#include "tools/python/python_runtime.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

namespace kestrune::backend {

// Empty means that the staging succeeded; the folder path it returned is dropped here.
std::optional<Error> staging_failure(const Result<std::string>& staged) {
  if (staged) return std::nullopt;
  return staged.error();
}

void refresh_runtime_registry(db::Connection& conn, const Clock& clock) {
  const std::optional<Error> failure = staging_failure(tools::stage_python_runtime(conn));
  // After a good staging the first failed write is the warning; a failed
  // staging is the warning itself, and its writes' own failures go unreported.
  auto recorded = record_registry_status(conn, failure, now_rfc3339(clock), RegistryWrites::kStopAtFailedWrite);
  std::optional<Error> warning = failure;
  if (!warning && !recorded) warning = recorded.error();
  if (warning) {
    std::fputs(
        fmt::format("Warning: failed to refresh runtime registry after DB change: {}\n", warning->message()).c_str(),
        stdout);
    // Flushed so that the warning shows at once even when standard output is a pipe or a file.
    std::fflush(stdout);
  }
}

namespace {

// The registry follows the rows, so only a write that went through restages.
Status refresh_after(db::Connection& conn, Status written) {
  if (!written) return written;
  refresh_runtime_registry(conn);
  return ok();
}

}  // namespace

// Values bind by position, so the arguments must follow the order of the placeholders, with the id
// last for the WHERE clause. CURRENT_TIMESTAMP takes no argument.
Status update_tool(db::Connection& conn, const ToolRecord& t) {
  return refresh_after(conn, db::execute(conn,
                                         "UPDATE tools SET name = ?, description = ?, code = ?, language = ?, "
                                         "script_path = ?, required_intent = ?, safety_level = ?, version = ?, "
                                         "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                                         t.name, t.description, t.code, t.language, t.script_path, t.required_intent,
                                         t.safety_level, t.version, t.id));
}

// The order differs from the one for tools: here version comes before code.
Status update_planner(db::Connection& conn, const PlannerRecord& p) {
  return refresh_after(conn, db::execute(conn,
                                         "UPDATE planners SET name = ?, description = ?, instructions = ?, model = ?, "
                                         "domain = ?, version = ?, code = ?, response_format = ? WHERE id = ?",
                                         p.name, p.description, p.instructions, p.model, p.domain, p.version, p.code,
                                         p.response_format, p.id));
}

}  // namespace kestrune::backend
