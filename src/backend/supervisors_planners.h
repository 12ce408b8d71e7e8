// Supervisors (one per domain: instructions, routing keywords, flags) and
// planners (a strategy per domain). Rows map by column name; a NULL in a
// required field fails the whole query. Saving a planner refreshes the runtime
// registry and lives with the refresh (runtime_registry.h).
#pragma once

#include "backend/row_decode.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

struct SupervisorRecord {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> instructions;
  std::optional<std::string> model;
  std::string domain;
  std::optional<std::string> version;
  std::optional<std::string> code;
  bool bypass_synthesizer = false;
  std::optional<std::string> fast_path_keywords;
  std::optional<int64_t> verification_agent_id;
  int32_t routing_priority = 0;
  bool hide_evidence = false;
  std::optional<std::string> report_style;
  bool skip_fast_path_if_artifacts = false;
  std::optional<std::string> artifact_fast_path_keywords;
  std::string response_format = "json";

  friend bool operator==(const SupervisorRecord&, const SupervisorRecord&) = default;
};

struct PlannerRecord {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> instructions;
  std::optional<std::string> model;
  std::string domain;
  std::optional<std::string> version;
  std::optional<std::string> code;
  std::string response_format = "json";

  friend bool operator==(const PlannerRecord&, const PlannerRecord&) = default;
};

// Row mappings for the screens' own queries ("SELECT *" included). The two
// routing flags read false when the result has no such column.
SupervisorRecord read_supervisor(RowDecoder& row);
PlannerRecord read_planner(RowDecoder& row);

// Every supervisor, no filter, no order.
Result<std::vector<SupervisorRecord>> list_supervisors(db::Connection& conn);
// Every supervisor, highest routing priority first.
Result<std::vector<SupervisorRecord>> list_supervisors_by_priority(db::Connection& conn);
// The supervisor of the domain; none when the domain has no supervisor.
Result<std::optional<SupervisorRecord>> find_supervisor_by_domain(db::Connection& conn, std::string_view domain);

// The routing fields of one supervisor row.
struct FastPathSupervisor {
  std::string domain;
  std::optional<std::string> fast_path_keywords;
  std::optional<std::string> artifact_fast_path_keywords;
  bool skip_fast_path_if_artifacts = false;
  int64_t routing_priority = 0;
};

// The routing fields of the supervisors that have routing keywords (either
// kind, not empty), highest routing priority first.
Result<std::vector<FastPathSupervisor>> list_fast_path_supervisors(db::Connection& conn);

// Writes every editable column; does not refresh the runtime registry. A
// domain that another supervisor holds fails with the duplicate-domain text.
Status update_supervisor(db::Connection& conn, const SupervisorRecord& supervisor);

// Inserts the record as given, id included (the caller draws it). Fails with
// "A supervisor for the domain "{}" already exists." over the database's own
// error when the domain is taken.
Status create_supervisor(db::Connection& conn, const SupervisorRecord& supervisor);
// Its agent links go with it (cascading delete). An unknown id is no error.
Status delete_supervisor(db::Connection& conn, int64_t supervisor_id);

// Links an agent; a pair that is already linked stays as it is (no error).
Status link_supervisor_agent(db::Connection& conn, int64_t link_id, int64_t supervisor_id, int64_t agent_id);
// Removes the link of the pair; an absent link is no error.
Status unlink_supervisor_agent(db::Connection& conn, int64_t supervisor_id, int64_t agent_id);

// Every planner, by name as the database compares texts.
Result<std::vector<PlannerRecord>> list_planners(db::Connection& conn);
// Inserts the record as given, id included.
Status create_planner(db::Connection& conn, const PlannerRecord& planner);
// Fails while an agent still holds the planner (agent_planners).
Status delete_planner(db::Connection& conn, int64_t planner_id);

}  // namespace kestrune::backend
