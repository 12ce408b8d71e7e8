// Published snapshots of agents and tools: an agent's snapshot is its
// AgentInfo JSON, a tool's is its source code. Recording one makes its tag the
// entity's version; restoring writes the snapshot back. Tags are not unique.
// None of these refresh the runtime registry.
#pragma once

#include "backend/date_time.h"
#include "core/clock.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

struct VersionEntry {
  int64_t id = 0;
  std::string version_tag;
  std::optional<std::string> changelog;
  DateTime created_at;
  friend bool operator==(const VersionEntry&, const VersionEntry&) = default;
};

// Not atomic: when the entity's version update fails, the snapshot stays.
Status create_version(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                      std::string_view version_tag, std::string_view content, std::string_view changelog);

// Newest first; equal times newest id first.
Result<std::vector<VersionEntry>> list_versions(db::Connection& conn, std::string_view entity_type, int64_t entity_id);

Result<std::optional<std::string>> get_version_content(db::Connection& conn, std::string_view entity_type,
                                                       int64_t entity_id, std::string_view version_tag);

// Fails without a change when the tag is unknown or an agent snapshot does not
// read as AgentInfo. An agent keeps its id, response format and tool links.
Status restore_version(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                       std::string_view version_tag);

// "snapshot-" and the UTC time as "%Y%m%d%H%M%S" (tags repeat within a second).
std::string snapshot_tag(const Clock& clock = Clock::system());

// The same reads by the versions row's id, which is unique. A row of another
// entity counts as not found, so a stale id can never restore a stranger's
// snapshot.
Result<std::optional<std::string>> get_version_content_by_id(db::Connection& conn, std::string_view entity_type,
                                                             int64_t entity_id, int64_t version_id);
Status restore_version_by_id(db::Connection& conn, std::string_view entity_type, int64_t entity_id, int64_t version_id);

}  // namespace kestrune::backend
