/*
 * Stores and reads work items, their events and artifacts, each in its own table. Inserts go
 * through `insert_with_new_id` and hand back the new row's id. Reads run a select and pass its
 * rows to a reader that builds a plain record, so a change to a record does not reach the database
 * until it is written by an explicit call. Statuses, kinds and JSON texts pass through as given;
 * nothing here parses or checks them.
 */
#include "backend/work_items.h"

#include <algorithm>

namespace kestrune::backend {

namespace {

// Shared by the list and the single read of work items. It has to name each column
// `read_work_item` asks for; the order is free, since the reader looks columns up by name.
constexpr std::string_view kWorkItemColumns =
    "id, conversation_id, title, brief, status, surface_kind, assigned_domain, prompt, source_artifact_ids_json, "
    "metadata_json, created_at, updated_at";
// The same contract with `read_artifact`, shared by the three artifact selects.
constexpr std::string_view kArtifactColumns =
    "id, conversation_id, execution_run_id, domain, step_text, kind, label, content, file_path, content_type, "
    "metadata_json, created_at";

// Puts nothing between the two parts, so `rest` must begin with a space. Without it, "created_at"
// and "FROM" would run together into one word.
std::string select_from(std::string_view columns, std::string_view rest) {
  std::string sql = "SELECT ";
  sql += columns;
  sql += rest;
  return sql;
}

}  // namespace

// The `opt_` calls match the fields the record holds as optional. A new field needs its column
// here, in `kWorkItemColumns` and, if callers set it, in the insert below.
WorkItemRecord read_work_item(RowDecoder& r) {
  return WorkItemRecord{
      .id = r.i64("id"),
      .conversation_id = r.i64("conversation_id"),
      .title = r.text("title"),
      .brief = r.opt_text("brief"),
      .status = r.text("status"),
      .surface_kind = r.text("surface_kind"),
      .assigned_domain = r.opt_text("assigned_domain"),
      .prompt = r.text("prompt"),
      .source_artifact_ids_json = r.opt_text("source_artifact_ids_json"),
      .metadata_json = r.opt_text("metadata_json"),
      .created_at = r.date_time("created_at"),
      .updated_at = r.date_time("updated_at"),
  };
}

// Its columns are spelled out in `list_work_item_events` rather than in a shared constant, so the
// two must change together.
WorkItemEventRecord read_work_item_event(RowDecoder& r) {
  return WorkItemEventRecord{
      .id = r.i64("id"),
      .work_item_id = r.i64("work_item_id"),
      .execution_run_id = r.opt_i64("execution_run_id"),
      .event_type = r.text("event_type"),
      .status = r.opt_text("status"),
      .summary = r.opt_text("summary"),
      .metadata_json = r.opt_text("metadata_json"),
      .created_at = r.date_time("created_at"),
  };
}

// The run id is optional here, so an artifact can belong to a conversation without belonging to an
// execution run.
ArtifactRecord read_artifact(RowDecoder& r) {
  return ArtifactRecord{
      .id = r.i64("id"),
      .conversation_id = r.i64("conversation_id"),
      .execution_run_id = r.opt_i64("execution_run_id"),
      .domain = r.opt_text("domain"),
      .step_text = r.opt_text("step_text"),
      .kind = r.text("kind"),
      .label = r.text("label"),
      .content = r.opt_text("content"),
      .file_path = r.opt_text("file_path"),
      .content_type = r.opt_text("content_type"),
      .metadata_json = r.opt_text("metadata_json"),
      .created_at = r.date_time("created_at"),
  };
}

// The statement has ten placeholders but nine values are passed: `insert_with_new_id` supplies the
// first, the id. The values after it must keep the column order. Both timestamps are absent from
// the insert and so are left to the table's defaults.
Result<int64_t> create_work_item(db::Connection& conn, int64_t conversation_id, std::string_view title,
                                 const std::optional<std::string>& brief, std::string_view status,
                                 std::string_view surface_kind, const std::optional<std::string>& assigned_domain,
                                 std::string_view prompt, const std::optional<std::string>& source_artifact_ids_json,
                                 const std::optional<std::string>& metadata_json) {
  return insert_with_new_id(conn,
                            "INSERT INTO work_items (\n"
                            "            id,\n"
                            "            conversation_id,\n"
                            "            title,\n"
                            "            brief,\n"
                            "            status,\n"
                            "            surface_kind,\n"
                            "            assigned_domain,\n"
                            "            prompt,\n"
                            "            source_artifact_ids_json,\n"
                            "            metadata_json\n"
                            "        ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            conversation_id, title, brief, status, surface_kind, assigned_domain, prompt,
                            source_artifact_ids_json, metadata_json);
}

// Writes only the event row. An event's `status` is not copied to the work item; that takes a
// separate `update_work_item_status` call. As above, the id fills the first of seven placeholders
// and the six arguments follow.
Result<int64_t> add_work_item_event(db::Connection& conn, int64_t work_item_id,
                                    const std::optional<int64_t>& execution_run_id, std::string_view event_type,
                                    const std::optional<std::string>& status, const std::optional<std::string>& summary,
                                    const std::optional<std::string>& metadata_json) {
  return insert_with_new_id(conn,
                            "INSERT INTO work_item_events (\n"
                            "            id,\n"
                            "            work_item_id,\n"
                            "            execution_run_id,\n"
                            "            event_type,\n"
                            "            status,\n"
                            "            summary,\n"
                            "            metadata_json\n"
                            "        ) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            work_item_id, execution_run_id, event_type, status, summary, metadata_json);
}

// Sorting by `updated_at` first means that an item moves to the front when its status is written.
// The last two sort keys settle equal times, so the cut made by the limit is stable. A limit of 0
// or -5 is bound as 1.
Result<std::vector<WorkItemRecord>> list_work_items(db::Connection& conn, int64_t conversation_id, int64_t limit) {
  return query_rows(conn,
                    select_from(kWorkItemColumns,
                                " FROM work_items WHERE conversation_id = ?"
                                " ORDER BY updated_at DESC, created_at DESC, id DESC LIMIT ?"),
                    read_work_item, conversation_id, std::max<int64_t>(limit, 1));
}

// Filters by conversation alone, so artifacts of different runs, and those with no run, appear
// together.
Result<std::vector<ArtifactRecord>> list_artifacts(db::Connection& conn, int64_t conversation_id, int64_t limit) {
  return query_rows(conn,
                    select_from(kArtifactColumns,
                                " FROM artifacts WHERE conversation_id = ? ORDER BY created_at DESC, id DESC LIMIT ?"),
                    read_artifact, conversation_id, std::max<int64_t>(limit, 1));
}

// Since the limit applies after the sort, a short limit keeps the latest events and drops the
// oldest. A caller that wants the timeline in forward order has to reverse the result.
Result<std::vector<WorkItemEventRecord>> list_work_item_events(db::Connection& conn, int64_t work_item_id,
                                                               int64_t limit) {
  return query_rows(conn,
                    "SELECT id, work_item_id, execution_run_id, event_type, status, summary, metadata_json, "
                    "created_at FROM work_item_events WHERE work_item_id = ? ORDER BY created_at DESC, id DESC "
                    "LIMIT ?",
                    read_work_item_event, work_item_id, std::max<int64_t>(limit, 1));
}

// Takes no limit, so the result grows with the number of artifacts stored for the run.
Result<std::vector<ArtifactRecord>> list_run_artifacts(db::Connection& conn, int64_t execution_run_id) {
  return query_rows(
      conn,
      select_from(kArtifactColumns, " FROM artifacts WHERE execution_run_id = ? ORDER BY created_at DESC, id DESC"),
      read_artifact, execution_run_id);
}

// An unknown id gives an empty optional, not an error, so callers must check both layers before
// using the record.
Result<std::optional<ArtifactRecord>> get_artifact(db::Connection& conn, int64_t artifact_id) {
  return query_first_row(conn, select_from(kArtifactColumns, " FROM artifacts WHERE id = ?"), read_artifact,
                         artifact_id);
}

Result<std::optional<WorkItemRecord>> get_work_item(db::Connection& conn, int64_t work_item_id) {
  return query_first_row(conn, select_from(kWorkItemColumns, " FROM work_items WHERE id = ?"), read_work_item,
                         work_item_id);
}

// `NewArtifact` has no id or creation time: the id is drawn here and returned, and the time is
// left to the table. Ten fields follow the id, in column order.
Result<int64_t> insert_artifact(db::Connection& conn, const NewArtifact& a) {
  return insert_with_new_id(conn,
                            "INSERT INTO artifacts (id, conversation_id, execution_run_id, domain, step_text, kind, "
                            "label, content, file_path, content_type, metadata_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                            "?, ?, ?)",
                            a.conversation_id, a.execution_run_id, a.domain, a.step_text, a.kind, a.label, a.content,
                            a.file_path, a.content_type, a.metadata_json);
}

// Sets the status whatever the present one is; any rule on allowed transitions is the caller's to
// keep. Moving `updated_at` also changes the item's place in `list_work_items`.
Status update_work_item_status(db::Connection& conn, int64_t work_item_id, std::string_view status,
                               const std::optional<std::string>& metadata_json) {
  return db::execute(conn,
                     "UPDATE work_items\n"
                     "         SET status = ?, metadata_json = ?, updated_at = CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     status, metadata_json, work_item_id);
}

}  // namespace kestrune::backend
