#include "backend/supervisors_planners.h"

#include <fmt/format.h>

namespace kestrune::backend {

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
  s.bypass_synthesizer = r.has_column("bypass_synthesizer") && r.boolean("bypass_synthesizer");
  s.fast_path_keywords = r.opt_text("fast_path_keywords");
  s.verification_agent_id = r.opt_i64("verification_agent_id");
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

Result<std::vector<SupervisorRecord>> list_supervisors(db::Connection& conn) {
  return query_rows(conn,
                    "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
                    "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
                    "report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords, response_format FROM "
                    "supervisors",
                    read_supervisor);
}

Status update_supervisor(db::Connection& conn, const SupervisorRecord& s) {
  return db::execute(
      conn,
      "UPDATE supervisors SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, "
      "version = ?, code = ?, bypass_synthesizer = ?, fast_path_keywords = ?, verification_agent_id = "
      "?, routing_priority = ?, hide_evidence = ?, report_style = ?, skip_fast_path_if_artifacts = ?, "
      "artifact_fast_path_keywords = ?, response_format = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
      s.name, s.description, s.instructions, s.model, s.domain, s.version, s.code, s.bypass_synthesizer,
      s.fast_path_keywords, s.verification_agent_id, s.routing_priority, s.hide_evidence, s.report_style,
      s.skip_fast_path_if_artifacts, s.artifact_fast_path_keywords, s.response_format, s.id);
}

}  // namespace kestrune::backend
