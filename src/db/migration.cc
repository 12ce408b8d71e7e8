/*
 * Brings a database up to the given list of migrations by comparing it with the rows in the
 * bookkeeping table. Those rows are read once and checked before any migration runs: a row marked
 * unsuccessful, or one the list does not know, ends the run. The list is then walked in its given
 * order. A recorded migration only has its checksum compared, while a new one is executed and
 * recorded in one transaction, so its changes and its row are kept or lost together.
 */
#include "db/migration.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

namespace kestrune::db {

namespace {

// Version 0 means no particular migration, so even a failed insert for one migration is reported
// without its number.
MigrationFailure bookkeeping(const Error& cause) {
  return {MigrationFailureKind::kBookkeeping, 0, cause.context("while executing migrations")};
}

struct Applied {
  int64_t version;
  Blob checksum;
  bool success;
};

}  // namespace

std::optional<MigrationFailure> run_migrations(Connection& conn, std::span<const Migration> migrations) {
  const std::string create = fmt::format(
      "CREATE TABLE IF NOT EXISTS {} ("
      "version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
      "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
      "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)",
      kMigrationsTable);
  if (auto st = conn.exec(create); !st) return bookkeeping(st.error());

  auto applied =
      query(conn, fmt::format("SELECT version, checksum, success FROM {} ORDER BY version", kMigrationsTable),
            [](const Row& r) {
              return Applied{r.i64("version"), r.blob("checksum"), r.boolean("success")};
            });
  if (!applied) return bookkeeping(applied.error());

  for (const auto& a : *applied) {
    if (!a.success) {
      return MigrationFailure{MigrationFailureKind::kPartiallyApplied, a.version,
                              Error(fmt::format("migration {} is partially applied; fix and remove row from `{}` table",
                                                a.version, kMigrationsTable))};
    }
  }

  std::set<int64_t> known;
  for (const auto& m : migrations) known.insert(m.version);
  for (const auto& a : *applied) {
    if (!known.count(a.version)) {
      return MigrationFailure{
          MigrationFailureKind::kMissing, a.version,
          Error(
              fmt::format("migration {} was previously applied but is missing in the resolved migrations", a.version))};
    }
  }

  for (const auto& m : migrations) {
    auto it = std::find_if(applied->begin(), applied->end(), [&](const Applied& a) { return a.version == m.version; });
    if (it != applied->end()) {
      // Sizes come first because std::equal reads as many stored bytes as the digest has, and the
      // stored blob may be shorter.
      if (it->checksum.size() != m.checksum.size() ||
          !std::equal(m.checksum.begin(), m.checksum.end(), it->checksum.begin())) {
        return MigrationFailure{
            MigrationFailureKind::kModified, m.version,
            Error(fmt::format("migration {} was previously applied but has been modified", m.version))};
      }
      continue;
    }

    const auto started = std::chrono::steady_clock::now();
    auto tx = Transaction::begin(conn);
    if (!tx) return bookkeeping(tx.error());
    if (auto st = conn.exec(m.sql); !st) {
      tx->rollback();
      return MigrationFailure{MigrationFailureKind::kExecuting, m.version,
                              st.error().context(fmt::format("while executing migration {}", m.version))};
    }
    Blob checksum(m.checksum.begin(), m.checksum.end());
    auto st = execute(conn,
                      fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                  "VALUES (?, ?, TRUE, ?, -1)",
                                  kMigrationsTable),
                      m.version, m.description, checksum);
    // Returning without a commit destroys tx, which rolls back the script's changes along with the
    // row.
    if (!st) return bookkeeping(st.error());
    if (auto c = tx->commit(); !c) return bookkeeping(c.error());
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // The measured time includes the commit, so it is written afterwards, outside the transaction.
    // If this update fails, the migration stays applied with -1 as its time, and the next run
    // still skips it because only version, checksum and success are read back.
    st = execute(conn, fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", kMigrationsTable),
                 static_cast<int64_t>(elapsed), m.version);
    if (!st) return bookkeeping(st.error());
  }
  return std::nullopt;
}

}  // namespace kestrune::db
