// Gives snowflake ids to rows that older layouts left without one, and moves
// agents with pre-snowflake ids to fresh ids. Everything that refers to a
// renumbered agent follows it in the same transaction.
#include "startup/init.h"

#include <vector>

namespace kestrune::db {

namespace {

struct ForeignKeysOff {
  explicit ForeignKeysOff(Connection& c) : conn(c) { ok = static_cast<bool>(conn.exec("PRAGMA foreign_keys = OFF")); }
  // Only a broken connection refuses the pragma, and then nothing more runs on it.
  ~ForeignKeysOff() { (void)conn.exec("PRAGMA foreign_keys = ON"); }
  Connection& conn;
  bool ok = false;
};

// Columns that hold agent ids, beside agents.id itself.
constexpr std::string_view kAgentRefs[] = {
    "UPDATE agent_tools SET agent_id = ? WHERE agent_id = ?",
    "UPDATE supervisor_agents SET agent_id = ? WHERE agent_id = ?",
    "UPDATE agent_planners SET agent_id = ? WHERE agent_id = ?",
    "UPDATE supervisors SET verification_agent_id = ? WHERE verification_agent_id = ?",
    "UPDATE versions SET entity_id = ? WHERE entity_id = ? AND entity_type = 'agent'",
};

// One count per column of kAgentRefs: rows still holding a renumbered id.
struct RefCheck {
  std::string_view table;
  std::string_view sql;
};
constexpr RefCheck kAgentRefChecks[] = {
    {"agent_tools", "SELECT COUNT(*) FROM agent_tools WHERE agent_id = ?"},
    {"supervisor_agents", "SELECT COUNT(*) FROM supervisor_agents WHERE agent_id = ?"},
    {"agent_planners", "SELECT COUNT(*) FROM agent_planners WHERE agent_id = ?"},
    {"supervisors", "SELECT COUNT(*) FROM supervisors WHERE verification_agent_id = ?"},
    {"versions", "SELECT COUNT(*) FROM versions WHERE entity_id = ? AND entity_type = 'agent'"},
};

}  // namespace

Status backfill_snowflake_ids(Connection& conn) {
  ForeignKeysOff fk(conn);
  if (!fk.ok) return Error(conn.last_error());
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();

  auto keys = query(conn, "SELECT key FROM settings WHERE id IS NULL", [](const Row& r) { return r.text_at(0); });
  if (!keys) return keys.error();
  for (const auto& key : *keys) {
    if (auto st = execute(conn, "UPDATE settings SET id = ? WHERE key = ?", conn.next_id(), key); !st) return st;
  }

  auto pairs = query(conn, "SELECT agent_id, tool_id FROM agent_tools WHERE id IS NULL",
                     [](const Row& r) { return std::pair(r.i64_at(0), r.i64_at(1)); });
  if (!pairs) return pairs.error();
  for (const auto& [agent, tool] : *pairs) {
    if (auto st = execute(conn, "UPDATE agent_tools SET id = ? WHERE agent_id = ? AND tool_id = ?", conn.next_id(),
                          agent, tool);
        !st)
      return st;
  }

  auto old_ids =
      query(conn, "SELECT id FROM agents WHERE id < 1000000000000000000", [](const Row& r) { return r.i64_at(0); });
  if (!old_ids) return old_ids.error();
  for (int64_t old_id : *old_ids) {
    const int64_t new_id = conn.next_id();
    for (auto sql : kAgentRefs) {
      if (auto st = execute(conn, sql, new_id, old_id); !st) return st;
    }
    if (auto st = execute(conn, "UPDATE agents SET id = ? WHERE id = ?", new_id, old_id); !st) return st;
  }

  // Foreign keys are off here, so prove that no reference was left behind on
  // an old id. Only the renumbered agents count: a link that dangled before
  // (a hand edit, an older build) is not this step's doing and must not keep
  // the program from starting.
  for (int64_t old_id : *old_ids) {
    for (auto [table, sql] : kAgentRefChecks) {
      auto left = query_one(
          conn, sql, [](const Row& r) { return r.i64_at(0); }, old_id);
      if (!left) return left.error();
      if (*left && **left != 0) return Error("id backfill left a dangling reference in " + std::string(table));
    }
  }
  return tx->commit();
}

}  // namespace kestrune::db
