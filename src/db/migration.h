// Embedded schema and data migrations and their runner. Migrations are
// forward-only, each runs inside one transaction, and each applied version is
// recorded with the SHA-384 digest of its text in the bookkeeping table.
#pragma once

#include "core/error.h"
#include "db/connection.h"
#include "db/sha384.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrune::db {

inline constexpr std::string_view kMigrationsTable = "schema_migrations";

struct Migration {
  int64_t version;
  std::string_view description;
  std::string_view sql;
  Checksum checksum;
};

// The migrations compiled into the program, sorted by version.
std::span<const Migration> embedded_migrations();

enum class MigrationFailureKind {
  kModified,          // applied, but the stored checksum differs
  kMissing,           // applied, but not among the embedded migrations
  kPartiallyApplied,  // a bookkeeping row with success false
  kExecuting,         // a statement of the migration failed
  kBookkeeping,       // the bookkeeping table or the connection failed
};

struct MigrationFailure {
  MigrationFailureKind kind;
  int64_t version = 0;
  Error error;
};

// Applies every embedded migration that is not yet recorded. Returns the
// failure, if any; migrations applied before a failure stay applied.
std::optional<MigrationFailure> run_migrations(Connection& conn, std::span<const Migration> migrations);

}  // namespace kestrune::db
