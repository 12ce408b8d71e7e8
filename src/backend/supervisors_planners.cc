/*
 * Maps supervisor and planner rows to records and runs the SQL that lists, finds, creates, changes
 * and deletes them. Queries pass each row through a decoder callback that looks columns up by
 * name, whereas writes bind their values by position, so a new field has to be added to both sides
 * with care. Supervisor writes send their status through explain_domain_clash, which rewords a
 * taken domain; other errors reach the caller as the database layer gave them. Links between
 * supervisors and agents are rows of their own table.
 */
#include "backend/supervisors_planners.h"

#include <fmt/format.h>

namespace kestrune::backend {
namespace {

// SQLite's text for the unique domain, turned into words a user can act on.
Status explain_domain_clash(Status status, const std::string& domain) {
  if (status) return status;
  // The whole chain is searched, because the database's text may sit beneath added context. The
  // match depends on SQLite's wording and on the table and column names, so renaming either one
  // loses the friendly message. A unique clash on another column passes through unchanged.
  for (const auto& part : status.error().chain()) {
    if (part.find("UNIQUE constraint failed: supervisors.domain") != std::string::npos) {
      return status.error().context(fmt::format("A supervisor for the domain \"{}\" already exists.", domain));
    }
  }
  return status;
}

}  // namespace

// One mapping serves the explicit column lists and SELECT * alike, since the order of the columns
// does not matter to it. A column read here without a has_column test must be in every query that
// uses this mapping.
SupervisorRecord read_supervisor(RowDecoder& r) {
  SupervisorRecord s;
  s.id = r.i64("id");
  s.name = r.text("name");
  s.description = r.opt_text("description");
  s.instructions = r.opt_text("instructions");
  s.model = r.opt_text("model");
  s.domain = r.text("domain");
  s.version = r.opt_text("version");
  s.code = r.opt_text("code");
  // The has_column test comes first so that the value is not asked for when the result lacks the
  // column; the flag is then false.
  s.bypass_synthesizer = r.has_column("bypass_synthesizer") && r.boolean("bypass_synthesizer");
  s.fast_path_keywords = r.opt_text("fast_path_keywords");
  s.verification_agent_id = r.opt_i64("verification_agent_id");
  // Built only after the domain has been read, since it names the row by that domain, as in
  // "supervisor 'chat'", for the two defaulted reads below.
  const std::string row_name = fmt::format("supervisor '{}'", s.domain);
  s.routing_priority = r.i32_or_default("routing_priority", 0, row_name);
  s.hide_evidence = r.boolean("hide_evidence");
  s.report_style = r.opt_text("report_style");
  s.skip_fast_path_if_artifacts =
      r.has_column("skip_fast_path_if_artifacts") && r.boolean("skip_fast_path_if_artifacts");
  s.artifact_fast_path_keywords = r.opt_text("artifact_fast_path_keywords");
  s.response_format = r.text_or_default("response_format", "json", row_name);
  return s;
}

// Unlike read_supervisor, this reads response_format as a required text: the record's initial
// "json" does not stand in for a NULL.
PlannerRecord read_planner(RowDecoder& r) {
  PlannerRecord p;
  p.id = r.i64("id");
  p.name = r.text("name");
  p.description = r.opt_text("description");
  p.instructions = r.opt_text("instructions");
  p.model = r.opt_text("model");
  p.domain = r.text("domain");
  p.version = r.opt_text("version");
  p.code = r.opt_text("code");
  p.response_format = r.text("response_format");
  return p;
}

// The cast makes SQLite return the code as text even where it was stored as a BLOB, and the alias
// keeps the column name that read_supervisor looks up.
Result<std::vector<SupervisorRecord>> list_supervisors(db::Connection& conn) {
  return query_rows(conn,
                    "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
                    "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
                    "report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords, response_format FROM "
                    "supervisors",
                    read_supervisor);
}

// Supervisors of equal priority come in no fixed order, as nothing after routing_priority breaks
// the tie.
Result<std::vector<SupervisorRecord>> list_supervisors_by_priority(db::Connection& conn) {
  return query_rows(conn, "SELECT * FROM supervisors ORDER BY routing_priority DESC", read_supervisor);
}

// Domains are unique in the table, so the first row is the only one. The comparison is done by the
// database on the text as passed, with no trimming here.
Result<std::optional<SupervisorRecord>> find_supervisor_by_domain(db::Connection& conn, std::string_view domain) {
  return query_first_row(conn, "SELECT * FROM supervisors WHERE domain = ?", read_supervisor, domain);
}

Result<std::vector<FastPathSupervisor>> list_fast_path_supervisors(db::Connection& conn) {
  // A supervisor qualifies with either kind of keywords. The test is for NULL and the empty text
  // only, so keywords made of spaces still count and reach the caller.
  return query_rows(
      conn,
      "SELECT domain, fast_path_keywords, artifact_fast_path_keywords, skip_fast_path_if_artifacts, routing_priority "
      "FROM supervisors WHERE (fast_path_keywords IS NOT NULL AND fast_path_keywords != '') OR "
      "(artifact_fast_path_keywords IS NOT NULL AND artifact_fast_path_keywords != '') ORDER BY routing_priority DESC",
      [](RowDecoder& r) {
        // The priority is read as a plain 64-bit value, without the fallback to 0 that
        // read_supervisor applies.
        return FastPathSupervisor{
            .domain = r.text("domain"),
            .fast_path_keywords = r.opt_text("fast_path_keywords"),
            .artifact_fast_path_keywords = r.opt_text("artifact_fast_path_keywords"),
            .skip_fast_path_if_artifacts = r.boolean("skip_fast_path_if_artifacts"),
            .routing_priority = r.i64("routing_priority"),
        };
      });
}

// Values bind by position, with the id last for the WHERE clause. The column order differs from
// the one in create_supervisor (here instructions come third, there seventh of the columns after
// the id's place is counted), so the two argument lists cannot be copied from one another. An id
// that matches no row changes nothing.
Status update_supervisor(db::Connection& conn, const SupervisorRecord& s) {
  auto status =
      db::execute(conn,
                  "UPDATE supervisors SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, "
                  "version = ?, code = ?, bypass_synthesizer = ?, fast_path_keywords = ?, verification_agent_id = "
                  "?, routing_priority = ?, hide_evidence = ?, report_style = ?, skip_fast_path_if_artifacts = ?, "
                  "artifact_fast_path_keywords = ?, response_format = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                  s.name, s.description, s.instructions, s.model, s.domain, s.version, s.code, s.bypass_synthesizer,
                  s.fast_path_keywords, s.verification_agent_id, s.routing_priority, s.hide_evidence, s.report_style,
                  s.skip_fast_path_if_artifacts, s.artifact_fast_path_keywords, s.response_format, s.id);
  return explain_domain_clash(std::move(status), s.domain);
}

// The id is bound first here, and domain comes before model, unlike in update_supervisor.
// Timestamps are not among the columns, so the table's own definition decides them.
Status create_supervisor(db::Connection& conn, const SupervisorRecord& s) {
  auto status = db::execute(
      conn,
      "INSERT INTO supervisors (id, name, description, domain, model, version, instructions, code, "
      "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
      "report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords, response_format) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      s.id, s.name, s.description, s.domain, s.model, s.version, s.instructions, s.code, s.bypass_synthesizer,
      s.fast_path_keywords, s.verification_agent_id, s.routing_priority, s.hide_evidence, s.report_style,
      s.skip_fast_path_if_artifacts, s.artifact_fast_path_keywords, s.response_format);
  return explain_domain_clash(std::move(status), s.domain);
}

Status delete_supervisor(db::Connection& conn, int64_t supervisor_id) {
  return db::execute(conn, "DELETE FROM supervisors WHERE id = ?", supervisor_id);
}

// IGNORE skips a row that would break a uniqueness rule, so an existing link keeps its id and
// link_id goes unused. In SQLite it does not cover foreign keys: where those are enforced, a link
// to a missing row still fails.
Status link_supervisor_agent(db::Connection& conn, int64_t link_id, int64_t supervisor_id, int64_t agent_id) {
  return db::execute(conn, "INSERT OR IGNORE INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
                     link_id, supervisor_id, agent_id);
}

Status unlink_supervisor_agent(db::Connection& conn, int64_t supervisor_id, int64_t agent_id) {
  return db::execute(conn, "DELETE FROM supervisor_agents WHERE supervisor_id = ? AND agent_id = ?", supervisor_id,
                     agent_id);
}

Result<std::vector<PlannerRecord>> list_planners(db::Connection& conn) {
  return query_rows(conn,
                    "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
                    "response_format FROM planners ORDER BY name ASC",
                    read_planner);
}

// The database's error is returned without rewording, as explain_domain_clash knows only the
// supervisors table.
Status create_planner(db::Connection& conn, const PlannerRecord& p) {
  return db::execute(conn,
                     "INSERT INTO planners (id, name, description, domain, model, version, instructions, code, "
                     "response_format) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     p.id, p.name, p.description, p.domain, p.model, p.version, p.instructions, p.code,
                     p.response_format);
}

// No check is made before the delete; the database refuses it while the planner is in use, and
// that error goes to the caller.
Status delete_planner(db::Connection& conn, int64_t planner_id) {
  return db::execute(conn, "DELETE FROM planners WHERE id = ?", planner_id);
}

}  // namespace kestrune::backend
