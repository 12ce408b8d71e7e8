#include "startup/init.h"

#include "startup/interrupted_runs.h"

#include "backend/models.h"
#include "backend/settings.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kestrune::db {

namespace fs = std::filesystem;

Result<bool> reconcile_migration_checksums(Connection& conn, const MigrationFailure& failure, const fs::path& dir) {
  const bool checksum_failure = failure.kind == MigrationFailureKind::kModified ||
                                failure.error.to_string().find("checksum") != std::string::npos;
  if (!checksum_failure) return false;

  auto applied = query(
      conn, fmt::format("SELECT version, checksum FROM {} WHERE success = TRUE ORDER BY version", kMigrationsTable),
      [](const Row& r) { return std::pair(r.i64_at(0), r.blob("checksum")); });
  if (!applied) return applied.error().context("failed to inspect applied migration checksums");

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Error(ec.message()).context("failed to scan migrations directory for checksum reconciliation");
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    files.push_back(it->path());
  }

  std::vector<std::string> reconciled;
  for (const auto& [version, stored] : *applied) {
    const std::string prefix = std::to_string(version) + "_";
    const fs::path* match = nullptr;
    for (const auto& f : files) {
      const std::string name = f.filename().string();
      if (name.rfind(prefix, 0) == 0 && name.size() >= 4 && name.ends_with(".sql")) {
        match = &f;
        break;
      }
    }
    if (!match) continue;
    std::ifstream in(*match, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in && !in.eof()) {
      return Error(fmt::format("failed to read migration file for checksum reconciliation: {}", match->string()));
    }
    const Checksum digest = sha384(ss.str());
    if (stored.size() == digest.size() && std::equal(digest.begin(), digest.end(), stored.begin())) continue;
    Blob blob(digest.begin(), digest.end());
    if (auto st = execute(conn, fmt::format("UPDATE {} SET checksum = ? WHERE version = ?", kMigrationsTable), blob,
                          version);
        !st)
      return st.error();
    reconciled.push_back(match->filename().string());
  }
  if (reconciled.empty()) return false;
  std::string names;
  for (const auto& n : reconciled) names += (names.empty() ? "" : ", ") + n;
  std::fputs(fmt::format("Reconciled migration checksums to match the current repo version for: {}\n", names).c_str(),
             stdout);
  std::fflush(stdout);
  return true;
}

namespace {

Status migrate(Connection& conn, const InitOptions& o) {
  auto first = run_migrations(conn, o.migrations);
  if (!first) return ok();
  auto reconciled = reconcile_migration_checksums(conn, *first, o.migrations_dir);
  if (!reconciled) return reconciled.error().context("failed while attempting to reconcile known migration checksums");
  if (!*reconciled) return first->error.context("failed while applying production database migrations");
  if (auto second = run_migrations(conn, o.migrations)) {
    return second->error.context("failed while applying production migrations after reconciliation");
  }
  return ok();
}

// Steps 2 to 8: everything that holds the connection before the handle is used.
Status prepare(Connection& conn, const InitOptions& o) {
  if (auto st = conn.exec("PRAGMA synchronous = OFF"); !st) {
    return st.error().context("failed to relax SQLite synchronous mode for migrations");
  }
  if (auto st = migrate(conn, o); !st) return st;
  if (auto st = conn.exec("PRAGMA synchronous = NORMAL"); !st) {
    return st.error().context("failed to restore SQLite synchronous mode after migrations");
  }
  auto content = [&]() -> Status {
    if (o.seed_database) {
      if (auto st = o.seed_database(conn); !st) return st;
    }
    const auto models = o.list_models ? o.list_models() : backend::list_models();
    if (auto st = seed_default_settings(conn, models); !st) return st;
    return backfill_snowflake_ids(conn);
  };
  if (auto st = content(); !st) return st.error().context("failed to seed or normalize database content");
  return ok();
}

}  // namespace

Result<Database> init_database(const InitOptions& o) {
  auto db = Database::open(o.database_file);
  if (!db) return db.error().context("failed to connect to SQLite database");
  if (auto st = db->call([&](Connection& c) { return prepare(c, o); }); !st) return st.error();

  if (!o.run_owners_root.empty()) {
    // Before any query of this process; a failure only leaves old runs as they were.
    auto reconciled = startup::reconcile_interrupted_runs(*db, startup::run_owner_dir(o.run_owners_root, o.database_file));
    if (!reconciled) std::fprintf(stderr, "⚠️ %s\n", reconciled.error().to_string().c_str());
  }

  if (o.stage_python_runtime) {
    auto staged = o.stage_python_runtime(*db);
    const std::string now = now_rfc3339(o.clock);
    // Recording the registry state is best effort: a failed write must not
    // fail start-up.
    db->call([&](Connection& c) {
      (void)backend::set_setting(c, "runtime_registry_status", staged ? "live" : "error");
      (void)backend::set_setting(c, "runtime_registry_refreshed_at", now);
      (void)backend::set_setting(c, "runtime_registry_error", staged ? std::string() : staged.error().message());
    });
  }
  return db;
}

}  // namespace kestrune::db
