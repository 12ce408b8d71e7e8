// The seeding driver, and the default settings, written at every start with
// insert-if-absent so that a user's value is never overwritten.
#include "startup/init.h"
#include "startup/seed.h"

#include "backend/setting_keys.h"

namespace kestrune::db {

namespace {

// Whether a key that takes the model default is missing. The migrations write
// both, so the model server is seldom asked: asking it costs a start-up the
// HTTP client and a round trip.
bool model_default_needed(Connection& conn) {
  auto stmt = conn.prepare("SELECT 1 FROM settings WHERE key = ?");
  if (!stmt) return true;
  for (const auto& d : backend::kSettingDefaults) {
    if (d.value != backend::kModelDefault) continue;
    stmt->reset();
    stmt->bind_all(d.key);
    auto row = stmt->step();
    if (!row || !*row) return true;
  }
  return false;
}

}  // namespace

Status seed_default_settings(Connection& conn, const InstalledModels& installed_models) {
  std::string model_default;
  if (model_default_needed(conn)) {
    const auto models = installed_models();
    model_default = models.empty() ? std::string(backend::kFallbackModel) : models.front();
  }
  // One transaction for the 24 inserts: a start-up cost, not a durability need.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return tx.error();
  auto stmt = conn.prepare("INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO NOTHING");
  if (!stmt) return stmt.error();
  for (const auto& d : backend::kSettingDefaults) {
    const std::string_view value = d.value == backend::kModelDefault ? std::string_view(model_default) : d.value;
    stmt->reset();
    stmt->bind_all(conn.next_id(), d.key, value);
    if (auto r = stmt->step(); !r) return r.error();
  }
  return tx->commit();
}

namespace {

struct SeedGroup {
  std::string_view count_sql;
  Status (*seed)(Connection&);
};

constexpr SeedGroup kSeedGroups[] = {
    {"SELECT COUNT(*) FROM agents", seed_agents},           {"SELECT COUNT(*) FROM tools", seed_tools},
    {"SELECT COUNT(*) FROM agent_tools", seed_agent_tools}, {"SELECT COUNT(*) FROM supervisors", seed_supervisors},
    {"SELECT COUNT(*) FROM planners", seed_planners},
};

}  // namespace

Status seed_database(Connection& conn) {
  // Each count is taken when its group comes up, so the link group sees the
  // agents and tools written just before it.
  for (const auto& group : kSeedGroups) {
    auto count = query_one(conn, group.count_sql, [](const Row& r) { return r.i64_at(0); });
    if (!count) return count.error();
    if (!*count) return Error("no rows returned by a query that expected to return at least one row");
    if (**count != 0) continue;
    if (auto st = group.seed(conn); !st) return st;
  }
  return ok();
}

}  // namespace kestrune::db
