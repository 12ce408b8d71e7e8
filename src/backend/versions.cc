/*
 * Keeps tagged copies of an entity's content in `versions` and copies them back into the `agents`
 * or `tools` row they belong to. The entity type string picks the table to write; a type other
 * than "agent" and "tool" touches no entity row. Both restore calls read one snapshot, then pass
 * its tag and content to the same writer, so they differ only in how the row is found.
 */
#include "backend/versions.h"

#include "backend/agents_tools.h"
#include "backend/row_decode.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

namespace kestrune::backend {

namespace {
constexpr std::string_view kContentQuery =
    "SELECT content FROM versions WHERE entity_type = ? AND entity_id = ? AND version_tag = ? LIMIT 1";
}  // namespace

Status create_version(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                      std::string_view version_tag, std::string_view content, std::string_view changelog) {
  const int64_t id = conn.next_id();
  if (auto st = db::execute(conn,
                            "INSERT INTO versions (id, entity_type, entity_id, version_tag, content, changelog) VALUES "
                            "(?, ?, ?, ?, ?, ?)",
                            id, entity_type, entity_id, version_tag, content, changelog);
      !st) {
    return st;
  }
  // The tag reaches the entity only after its snapshot row is in, so a version is not moved to a
  // tag whose insert failed.
  if (entity_type == "agent") {
    return db::execute(conn, "UPDATE agents SET version = ? WHERE id = ?", version_tag, entity_id);
  }
  if (entity_type == "tool") {
    return db::execute(conn, "UPDATE tools SET version = ? WHERE id = ?", version_tag, entity_id);
  }
  return ok();
}

// Leaves `content` out of the select; a caller fetches it for one entry by tag or by id.
Result<std::vector<VersionEntry>> list_versions(db::Connection& conn, std::string_view entity_type, int64_t entity_id) {
  return query_rows(
      conn,
      "SELECT id, version_tag, changelog, created_at FROM versions WHERE entity_type = ? AND entity_id = ? ORDER BY "
      "created_at DESC, id DESC",
      [](RowDecoder& r) {
        return VersionEntry{.id = r.i64("id"),
                            .version_tag = r.text("version_tag"),
                            .changelog = r.opt_text("changelog"),
                            .created_at = r.date_time("created_at")};
      },
      entity_type, entity_id);
}

// A failed query is the outer error, while an empty optional means that no row matched.
// `restore_version` depends on that difference.
Result<std::optional<std::string>> get_version_content(db::Connection& conn, std::string_view entity_type,
                                                       int64_t entity_id, std::string_view version_tag) {
  return query_first_row(
      conn, kContentQuery, [](RowDecoder& r) { return r.text("content"); }, entity_type, entity_id, version_tag);
}

namespace {

// Writes a stored snapshot back under its tag.
Status apply_snapshot(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                      std::string_view version_tag, const std::string& content) {
  // The JSON is spread over single columns. The row is chosen by `entity_id`, not by anything in
  // the snapshot.
  if (entity_type == "agent") {
    auto agent = agent_info_from_json(content);
    if (!agent) return agent.error();
    return db::execute(conn,
                       "UPDATE agents\n"
                       "             SET version = ?, name = ?, description = ?, instructions = ?, model = ?, domain "
                       "= ?, code = ?, updated_at = CURRENT_TIMESTAMP\n"
                       "             WHERE id = ?",
                       version_tag, agent->name, agent->description, agent->instructions, agent->model, agent->domain,
                       agent->code, entity_id);
  }
  // A tool's content goes into `code` as it is, without parsing.
  if (entity_type == "tool") {
    return db::execute(conn, "UPDATE tools SET version = ?, code = ? WHERE id = ?", version_tag, content, entity_id);
  }
  return ok();
}

// Carries the tag along with the content, because a restore by id is not given the tag it has to
// write.
struct StoredSnapshot {
  std::string version_tag;
  std::string content;
};

}  // namespace

Status restore_version(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                       std::string_view version_tag) {
  auto content = get_version_content(conn, entity_type, entity_id, version_tag);
  if (!content) return content.error();
  // For a restore, a missing snapshot is a failure, so the empty optional becomes an error before
  // `**content` is read.
  if (!*content) return Error("no rows returned by a query that expected to return at least one row");
  return apply_snapshot(conn, entity_type, entity_id, version_tag, **content);
}

std::string snapshot_tag(const Clock& clock) {
  const int64_t ms = clock.wall_ms();
  // Rounds down to whole seconds on both sides of 1970. With ms = -1, (-1 - 999) / 1000 gives -1,
  // where plain division would give 0; 1999 gives 1.
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  return fmt::format("snapshot-{:%Y%m%d%H%M%S}", fmt::gmtime(secs));
}

Result<std::optional<std::string>> get_version_content_by_id(db::Connection& conn, std::string_view entity_type,
                                                             int64_t entity_id, int64_t version_id) {
  return query_first_row(
      conn, "SELECT content FROM versions WHERE id = ? AND entity_type = ? AND entity_id = ?",
      [](RowDecoder& r) { return r.text("content"); }, version_id, entity_type, entity_id);
}

// Tag and content come from a single row, so the version written to the entity matches the content
// restored.
Status restore_version_by_id(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                             int64_t version_id) {
  auto row = query_first_row(
      conn, "SELECT version_tag, content FROM versions WHERE id = ? AND entity_type = ? AND entity_id = ?",
      [](RowDecoder& r) {
        return StoredSnapshot{r.text("version_tag"), r.text("content")};
      },
      version_id, entity_type, entity_id);
  if (!row) return row.error();
  if (!*row) return Error(fmt::format("no snapshot with id {} for this {}", version_id, entity_type));
  return apply_snapshot(conn, entity_type, entity_id, (*row)->version_tag, (*row)->content);
}

}  // namespace kestrune::backend
