// The seeding driver, and the default settings, written at every start with
// insert-if-absent so that a user's value is never overwritten.
#include "startup/init.h"
#include "startup/seed.h"

namespace kestrune::db {

namespace {
constexpr std::string_view kModelDefaultMarker = "\x01model-default";

constexpr DefaultSetting kDefaults[] = {
    {"title_generator_model", kModelDefaultMarker},
    {"default_chat_model", kModelDefaultMarker},
    {"max_iterations", "10"},
    {"tool_timeout_ms", "45000"},
    {"model_timeout_ms", "90000"},
    {"computer_supervision_mode", "approval_required"},
    {"computer_supervision_max_actions", "25"},
    {"computer_supervision_session_timeout_ms", "600000"},
    {"computer_supervision_allowlist", ""},
    {"computer_session_state", "idle"},
    {"computer_session_note", "No supervised computer session is active."},
    {"computer_approval_state", "idle"},
    {"computer_pending_tool", ""},
    {"computer_pending_action", ""},
    {"computer_pending_domain", ""},
    {"computer_session_action_count", "0"},
    {"computer_session_started_at", ""},
    {"artifact_routing_hint",
     "[ARTIFACTS ATTACHED] The user has selected local file artifacts as context for this request. Route to "
     "'chat' or 'vision' domain so the agent can answer from the attached content. Do NOT route to 'stealth' "
     "(search) unless the user explicitly asks to search the web. The attached artifacts contain the "
     "information needed to answer."},
    {"artifact_context_header",
     "ATTACHED ARTIFACTS (the user explicitly selected these as context \xE2\x80\x94 use them to answer):"},
    {"artifact_default_domain", "chat"},
    {"artifact_media_domain", "computer"},
    {"runtime_registry_status", "unknown"},
    {"runtime_registry_refreshed_at", ""},
    {"runtime_registry_error", ""},
};
}  // namespace

std::span<const DefaultSetting> default_settings() { return kDefaults; }

namespace {

// Whether a key that takes the model default is missing. The migrations write
// both, so the model server is seldom asked: asking it costs a start-up the
// HTTP client and a round trip.
bool model_default_needed(Connection& conn) {
  auto stmt = conn.prepare("SELECT 1 FROM settings WHERE key = ?");
  if (!stmt) return true;
  for (const auto& d : kDefaults) {
    if (d.value != kModelDefaultMarker) continue;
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
    model_default = models.empty() ? "qwen2.5:7b-instruct" : models.front();
  }
  // One transaction for the 24 inserts: a start-up cost, not a durability need.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return tx.error();
  auto stmt = conn.prepare("INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO NOTHING");
  if (!stmt) return stmt.error();
  for (const auto& d : kDefaults) {
    const std::string_view value = d.value == kModelDefaultMarker ? std::string_view(model_default) : d.value;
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
    {"SELECT COUNT(*) FROM agents", seed_agents},
    {"SELECT COUNT(*) FROM tools", seed_tools},
    {"SELECT COUNT(*) FROM agent_tools", seed_agent_tools},
    {"SELECT COUNT(*) FROM supervisors", seed_supervisors},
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
