/*
 * Closes the runs of ended processes in one transaction, after this process has claimed its own
 * owner file. The claim comes before the scan, which is given the claimed path to tell it from the
 * others. The scan result then decides between closing every running row and closing just the
 * abandoned ones.
 */
#include "startup/interrupted_runs.h"

#include "backend/execution_runs.h"
#include "db/connection.h"
#include "platform/run_owner.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace kestrune::startup {

namespace {

namespace fs = std::filesystem;

// FNV-1a: a stable short name for a path, the same in every build.
uint64_t fnv1a(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

fs::path run_owner_dir(const fs::path& root, const fs::path& database_file) {
  std::error_code ec;
  // Different spellings of one path, such as a relative one or one through a symbolic link, must
  // lead to the same folder. The weak form also accepts a database file that does not exist yet.
  fs::path real = fs::weakly_canonical(fs::absolute(database_file, ec), ec);
  if (ec) real = database_file;
  // Padded to 16 hex digits, so a hash of 0x2a gives 000000000000002a.
  return root / fmt::format("{:016x}", fnv1a(real.string()));
}

Status reconcile_interrupted_runs(db::Database& db, const fs::path& owner_dir) {
  std::shared_ptr<platform::RunOwnerFile> owner = platform::process_run_owner();
  if (!owner || owner->path().parent_path() != owner_dir) {
    auto claimed = platform::RunOwnerFile::claim(owner_dir);
    if (!claimed) return claimed.error();
    owner = std::move(*claimed);
    platform::set_process_run_owner(owner);
  }
  const platform::OwnerScan scan = platform::scan_run_owners(owner_dir, owner->path());
  auto closed = db.call([&](db::Connection& c) -> Status {
    auto tx = db::Transaction::begin(c);
    if (!tx) return tx.error();
    // These go first, so that their noted reasons are applied before the general message goes to
    // what is still running.
    for (const auto& [id, reason] : scan.unstored_runs) {
      if (auto st = backend::close_unstored_run(c, id, reason); !st) return st;
    }
    if (!scan.live_owner) {
      if (auto st = backend::fail_every_running_run(c, kInterruptedMessage); !st) return st;
    } else {
      for (int64_t id : scan.abandoned_runs) {
        if (auto st = backend::fail_running_run(c, id, kInterruptedMessage); !st) return st;
      }
    }
    return tx->commit();
  });
  if (!closed) return closed.error().context("failed to close interrupted runs");
  // Only now: a crash before the update leaves the lists for the next start.
  for (const auto& file : scan.ended_files) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  return ok();
}

}  // namespace kestrune::startup
