// Supervisor rows with their agent assignments, and planner rows.
#include "startup/seed.h"

#include "startup/seed_catalogue.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::db {

namespace {

// Exact comparison, first rule wins. The domain returned is then used as a prefix by
// agent_ids_of_domain, so one rule can yield several agents.
std::optional<std::string_view> agent_domain_for(std::string_view supervisor_domain) {
  for (const auto& rule : supervisor_agent_rules()) {
    if (rule.supervisor_domain == supervisor_domain) return rule.agent_domain;
  }
  return std::nullopt;
}

}  // namespace

// Links are resolved against the agents table as it stands, so the agents have to be written
// first, as the group order in seed_database ensures. All supervisors and links share one
// transaction, committed only after the last of them.
Status seed_supervisors(Connection& conn) {
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  for (const auto& s : supervisor_seeds()) {
    const int64_t id = conn.next_id();
    const std::string instructions = supervisor_instructions(s.name);
    if (auto st = execute(conn, "DELETE FROM supervisors WHERE domain = ?", s.domain); !st) return st;
    // Arguments bind by position. The code and verification_agent_id columns get null,
    // bypass_synthesizer and hide_evidence get 0, and report_style gets "detailed" for every
    // built-in supervisor.
    if (auto st = execute(
            conn,
            "INSERT INTO supervisors (id, name, description, instructions, model, domain, version, code, "
            "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
            "report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?)",
            id, s.name, s.description, instructions, kSeedModel, s.domain, kSeedVersion, null, 0, s.fast_path_keywords,
            null, s.routing_priority, 0, "detailed", s.skip_fast_path_if_artifacts, s.artifact_fast_path_keywords);
        !st)
      return st;
    const auto agent_domain = agent_domain_for(s.domain);
    // A supervisor without a rule keeps its row and has no agents.
    if (!agent_domain) continue;
    auto agents = agent_ids_of_domain(conn, *agent_domain);
    if (!agents) return agents.error();
    for (int64_t agent : *agents) {
      // OR IGNORE lets a link that breaks a uniqueness constraint be skipped instead of ending the
      // seeding.
      if (auto st =
              execute(conn, "INSERT OR IGNORE INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
                      conn.next_id(), id, agent);
          !st)
        return st;
    }
  }
  return tx->commit();
}

// Unlike the other seeders it deletes nothing first, so it counts on the empty table that
// seed_database checks for. The code column gets an empty string here, not null.
Status seed_planners(Connection& conn) {
  for (const auto& p : planner_seeds()) {
    const int64_t id = conn.next_id();
    if (auto st =
            execute(conn,
                    "INSERT INTO planners (id, name, description, instructions, domain, model, version, code) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    id, p.name, p.description, planner_instructions(p.subject), p.domain, kSeedModel, kSeedVersion, "");
        !st)
      return st;
  }
  return ok();
}

}  // namespace kestrune::db
