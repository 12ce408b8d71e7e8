/*
 * Brings the database to a usable state in one fixed order: lock, open, migrate, seed, default
 * settings, id backfill. Any error in those steps ends init_database with that error. Once the
 * lock is released, interrupted runs are closed and the Python runtime is staged, and a failure
 * there is logged or recorded while start-up goes on.
 */
#include "startup/init.h"

#include "startup/interrupted_runs.h"
#include "startup/runtime_registry.h"

#include "backend/models.h"
#include "backend/settings.h"
#include "core/file_read.h"

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace kestrune::db {

namespace fs = std::filesystem;

// Compares the stored checksum of each successfully applied migration with the SHA-384 of its file
// in dir and rewrites those that differ. The result is false both when the failure has nothing to
// do with checksums and when no row differed, which tells migrate that a second attempt would
// change nothing.
Result<bool> reconcile_migration_checksums(Connection& conn, const MigrationFailure& failure, const fs::path& dir) {
  // The text search also catches a failure of another kind whose message mentions a checksum.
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
    // The underscore keeps versions apart: version 1 looks for "1_", which does not match a file
    // named 10_x.sql.
    const std::string prefix = std::to_string(version) + "_";
    const fs::path* match = nullptr;
    for (const auto& f : files) {
      const std::string name = f.filename().string();
      if (name.rfind(prefix, 0) == 0 && name.size() >= 4 && name.ends_with(".sql")) {
        match = &f;
        break;
      }
    }
    // An applied version without a file in dir keeps its stored checksum.
    if (!match) continue;
    auto text = read_whole_file(*match);
    if (!text) {
      return text.error().context(
          fmt::format("failed to read migration file for checksum reconciliation: {}", match->string()));
    }
    const Checksum digest = sha384(*text);
    // The sizes are compared first, so std::equal cannot read past the end of a shorter stored
    // blob.
    if (stored.size() == digest.size() && std::equal(digest.begin(), digest.end(), stored.begin())) continue;
    Blob blob(digest.begin(), digest.end());
    if (auto st =
            execute(conn, fmt::format("UPDATE {} SET checksum = ? WHERE version = ?", kMigrationsTable), blob, version);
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

// Held while one process migrates and seeds: a second process started at the
// same moment waits here and then finds everything applied, instead of
// running the same migrations and seed inserts a second time. An advisory
// lock on a file beside the database (never on the database itself: closing
// any descriptor of that file would drop SQLite's own locks); the kernel
// releases it when the holder exits, however it exits.
class StartupLock {
 public:
  // Polls with a non-blocking flock, because a blocking one could not give up after the set
  // patience. The lock is tried before the clock is looked at, so even zero patience gets one
  // attempt.
  static Result<StartupLock> take(const fs::path& database_file, std::chrono::milliseconds patience) {
    const fs::path path = database_file.string() + ".lock";
    // O_CLOEXEC matters for the lock itself: a program started from here would otherwise inherit
    // the descriptor and keep the lock held after this process closes its own. O_NOFOLLOW makes
    // the open fail when the lock path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Error(fmt::format("cannot open the start-up lock {}: {}", path.string(), std::strerror(errno)));
    // From here on the object owns the descriptor, so the error returns in the loop close it too.
    StartupLock lock(fd);
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK means that another holder has the lock and EINTR that a signal came in
      // between; both are worth another try, anything else is final.
      if (errno != EWOULDBLOCK && errno != EINTR) {
        return Error(fmt::format("cannot take the start-up lock {}: {}", path.string(), std::strerror(errno)));
      }
      if (std::chrono::steady_clock::now() >= give_up) {
        return Error(fmt::format("another process kept {} locked for {} s while preparing the database", path.string(),
                                 patience.count() / 1000));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lock;
  }
  // The source is left with -1, so just one destructor closes the descriptor. A second close could
  // hit an unrelated file that had been given the same number.
  StartupLock(StartupLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~StartupLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
  }

 private:
  explicit StartupLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

constexpr std::chrono::milliseconds kStartupLockPatience{120'000};

Status migrate(Connection& conn, const InitOptions& o) {
  auto first = run_migrations(conn, o.migrations);
  // run_migrations hands back a failure when there is one, so an empty result means success.
  if (!first) return ok();
  auto reconciled = reconcile_migration_checksums(conn, *first, o.migrations_dir);
  if (!reconciled) return reconciled.error().context("failed while attempting to reconcile known migration checksums");
  if (!*reconciled) return first->error.context("failed while applying production database migrations");
  // One retry and no more: a second failure is returned even if it is again about a checksum.
  if (auto second = run_migrations(conn, o.migrations)) {
    return second->error.context("failed while applying production migrations after reconciliation");
  }
  return ok();
}

// Steps 2 to 8: everything that holds the connection before the handle is used.
Status prepare(Connection& conn, const InitOptions& o) {
  // OFF spares the migrations the wait for the disk at each commit, at the price of durability on
  // a power loss. NORMAL is set again before seeding starts.
  if (auto st = conn.exec("PRAGMA synchronous = OFF"); !st) {
    return st.error().context("failed to relax SQLite synchronous mode for migrations");
  }
  if (auto st = migrate(conn, o); !st) return st;
  if (auto st = conn.exec("PRAGMA synchronous = NORMAL"); !st) {
    return st.error().context("failed to restore SQLite synchronous mode after migrations");
  }
  // Grouped in a lambda so that one context text covers all three steps. The backfill comes last
  // so that it also reaches rows the first two have just inserted without an id.
  auto content = [&]() -> Status {
    if (o.seed_database) {
      if (auto st = o.seed_database(conn); !st) return st;
    }
    auto models = [&o] { return o.list_models ? o.list_models() : backend::list_models(); };
    if (auto st = seed_default_settings(conn, models); !st) return st;
    return backfill_snowflake_ids(conn);
  };
  if (auto st = content(); !st) return st.error().context("failed to seed or normalize database content");
  return ok();
}

}  // namespace

Result<Database> init_database(const InitOptions& o) {
  // Declared outside the block because the handle must outlive it, while the end of the block
  // releases the start-up lock. The slower staging below thus does not keep a second process
  // waiting.
  std::optional<Database> db;
  {
    auto lock = StartupLock::take(o.database_file, kStartupLockPatience);
    if (!lock) return lock.error().context("failed to connect to SQLite database");
    auto opened = Database::open(o.database_file);
    if (!opened) return opened.error().context("failed to connect to SQLite database");
    db = std::move(*opened);
    if (auto st = db->call([&](Connection& c) { return prepare(c, o); }); !st) return st.error();
  }

  if (!o.run_owners_root.empty()) {
    // Before any query of this process; a failure only leaves old runs as they were.
    auto reconciled =
        startup::reconcile_interrupted_runs(*db, startup::run_owner_dir(o.run_owners_root, o.database_file));
    if (!reconciled) spdlog::warn("⚠️ {}", reconciled.error().to_string());
  }

  if (o.stage_python_runtime) {
    // The error is kept as a value to record instead of being returned, so a failed staging still
    // yields a usable database.
    const std::optional<Error> failure = backend::staging_failure(o.stage_python_runtime(*db));
    const std::string now = now_rfc3339(o.clock);
    // Recording the registry state is best effort: a failed write must not
    // fail start-up.
    db->call([&](Connection& c) {
      (void)backend::record_registry_status(c, failure, now, backend::RegistryWrites::kAttemptEach);
    });
  }
  return std::move(*db);
}

}  // namespace kestrune::db
