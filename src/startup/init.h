// Opening the application database: connect, migrate, prepare the content
// (seed empty catalogue tables, fill missing default settings, backfill row
// ids, stage the Python runtime) and hand back the handle. Every failing stage
// wraps its cause in a fixed context text that names it.
#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "db/database.h"
#include "db/migration.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kestrune::db {

struct InitOptions {
  std::filesystem::path database_file = "kestrune.db";
  // Read only to reconcile stored checksums after a checksum failure.
  std::filesystem::path migrations_dir = "migrations";
  std::span<const Migration> migrations = embedded_migrations();
  // The installed models; defaults to the local model server's list.
  std::function<std::vector<std::string>()> list_models;
  // Fills empty catalogue tables. Unset: nothing is seeded.
  std::function<Status(Connection&)> seed_database;
  // Stages the Python tools; returns the runtime folder. Unset: the runtime
  // registry settings are left as they are.
  std::function<Result<std::string>(Database&)> stage_python_runtime;
  Clock clock = Clock::system();
  // Where the processes using a database keep their run owner files (one
  // folder per database below it); empty: runs are not reconciled at start.
  std::filesystem::path run_owners_root;
};

Result<Database> init_database(const InitOptions& options = {});

// True when at least one stored checksum was rewritten from the files in dir.
Result<bool> reconcile_migration_checksums(Connection& conn, const MigrationFailure& failure,
                                           const std::filesystem::path& dir);

// Writes the table of default settings (backend/setting_keys.h) with
// insert-if-absent; the model default is the first installed model, and
// `installed_models` is asked only when a key taking it is missing.
using InstalledModels = std::function<std::vector<std::string>()>;
Status seed_default_settings(Connection& conn, const InstalledModels& installed_models);
Status backfill_snowflake_ids(Connection& conn);

}  // namespace kestrune::db
