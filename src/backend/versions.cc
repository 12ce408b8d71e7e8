#include "backend/versions.h"

#include "backend/agents_tools.h"
#include "backend/row_decode.h"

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
  if (entity_type == "agent") {
    return db::execute(conn, "UPDATE agents SET version = ? WHERE id = ?", version_tag, entity_id);
  }
  if (entity_type == "tool") {
    return db::execute(conn, "UPDATE tools SET version = ? WHERE id = ?", version_tag, entity_id);
  }
  return ok();
}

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

Result<std::optional<std::string>> get_version_content(db::Connection& conn, std::string_view entity_type,
                                                       int64_t entity_id, std::string_view version_tag) {
  return query_first_row(
      conn, kContentQuery, [](RowDecoder& r) { return r.text("content"); }, entity_type, entity_id, version_tag);
}

Status restore_version(db::Connection& conn, std::string_view entity_type, int64_t entity_id,
                       std::string_view version_tag) {
  auto content = get_version_content(conn, entity_type, entity_id, version_tag);
  if (!content) return content.error();
  if (!*content) return Error("no rows returned by a query that expected to return at least one row");
  if (entity_type == "agent") {
    auto agent = agent_info_from_json(**content);
    if (!agent) return agent.error();
    return db::execute(conn,
                       "UPDATE agents\n"
                       "             SET version = ?, name = ?, description = ?, instructions = ?, model = ?, domain "
                       "= ?, code = ?, updated_at = CURRENT_TIMESTAMP\n"
                       "             WHERE id = ?",
                       version_tag, agent->name, agent->description, agent->instructions, agent->model, agent->domain,
                       agent->code, entity_id);
  }
  if (entity_type == "tool") {
    return db::execute(conn, "UPDATE tools SET version = ?, code = ? WHERE id = ?", version_tag, **content, entity_id);
  }
  return ok();
}

}  // namespace kestrune::backend
