// Work items (units of work tied to a conversation), their event timeline and
// the artifacts of conversations and runs. The screens list them with their
// own queries and map rows with the readers here.
#pragma once

#include "backend/date_time.h"
#include "backend/row_decode.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

struct WorkItemRecord {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::string title;
  std::optional<std::string> brief;
  std::string status;
  std::string surface_kind;
  std::optional<std::string> assigned_domain;
  std::string prompt;
  std::optional<std::string> source_artifact_ids_json;
  std::optional<std::string> metadata_json;
  DateTime created_at;
  DateTime updated_at;
  friend bool operator==(const WorkItemRecord&, const WorkItemRecord&) = default;
};

struct WorkItemEventRecord {
  int64_t id = 0;
  int64_t work_item_id = 0;
  std::optional<int64_t> execution_run_id;
  std::string event_type;
  std::optional<std::string> status;
  std::optional<std::string> summary;
  std::optional<std::string> metadata_json;
  DateTime created_at;
  friend bool operator==(const WorkItemEventRecord&, const WorkItemEventRecord&) = default;
};

struct ArtifactRecord {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::optional<int64_t> execution_run_id;
  std::optional<std::string> domain;
  std::optional<std::string> step_text;
  std::string kind;
  std::string label;
  std::optional<std::string> content;
  std::optional<std::string> file_path;
  std::optional<std::string> content_type;
  std::optional<std::string> metadata_json;
  DateTime created_at;
  friend bool operator==(const ArtifactRecord&, const ArtifactRecord&) = default;
};

WorkItemRecord read_work_item(RowDecoder& row);
WorkItemEventRecord read_work_item_event(RowDecoder& row);
ArtifactRecord read_artifact(RowDecoder& row);

// The id is drawn before the insert, so a failed insert consumes one.
Result<int64_t> create_work_item(db::Connection& conn, int64_t conversation_id, std::string_view title,
                                 const std::optional<std::string>& brief, std::string_view status,
                                 std::string_view surface_kind, const std::optional<std::string>& assigned_domain,
                                 std::string_view prompt, const std::optional<std::string>& source_artifact_ids_json,
                                 const std::optional<std::string>& metadata_json);

Result<int64_t> add_work_item_event(db::Connection& conn, int64_t work_item_id,
                                    const std::optional<int64_t>& execution_run_id, std::string_view event_type,
                                    const std::optional<std::string>& status, const std::optional<std::string>& summary,
                                    const std::optional<std::string>& metadata_json);

// The lists below are newest first; a limit below 1 is raised to 1.
// Work items by `updated_at`, ties by `created_at`.
Result<std::vector<WorkItemRecord>> list_work_items(db::Connection& conn, int64_t conversation_id, int64_t limit);
Result<std::vector<ArtifactRecord>> list_artifacts(db::Connection& conn, int64_t conversation_id, int64_t limit);
Result<std::vector<WorkItemEventRecord>> list_work_item_events(db::Connection& conn, int64_t work_item_id,
                                                               int64_t limit);
// Every artifact an execution run produced.
Result<std::vector<ArtifactRecord>> list_run_artifacts(db::Connection& conn, int64_t execution_run_id);
Result<std::optional<ArtifactRecord>> get_artifact(db::Connection& conn, int64_t artifact_id);
Result<std::optional<WorkItemRecord>> get_work_item(db::Connection& conn, int64_t work_item_id);

struct NewArtifact {
  int64_t conversation_id = 0;
  std::optional<int64_t> execution_run_id;
  std::optional<std::string> domain;
  std::optional<std::string> step_text;
  std::string kind;
  std::string label;
  std::optional<std::string> content;
  std::optional<std::string> file_path;
  std::optional<std::string> content_type;
  std::optional<std::string> metadata_json;
};

Result<int64_t> insert_artifact(db::Connection& conn, const NewArtifact& artifact);

// An absent metadata text clears the stored one.
Status update_work_item_status(db::Connection& conn, int64_t work_item_id, std::string_view status,
                               const std::optional<std::string>& metadata_json);

}  // namespace kestrune::backend
