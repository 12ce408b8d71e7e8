// Runs that a crash left "running" are closed at the next start, before the
// first query: a run whose process is gone (its owner file can be locked) is
// closed "failed" with kInterruptedMessage (or, when its closing write is
// what failed, with the reason that the process noted); runs of another live process on
// the same database are left alone. When no other process is live, every
// "running" row is such a leftover (also one whose id never reached a file,
// as after a power loss) and all of them are closed.
#pragma once

#include "core/error.h"
#include "db/database.h"

#include <filesystem>
#include <string_view>

namespace kestrune::startup {

inline constexpr std::string_view kInterruptedMessage = "Interrupted: the program ended before the run finished.";

// The folder of the owner files of the processes using one database file:
// one folder per database under `root` (the private runtime folder's "runs").
std::filesystem::path run_owner_dir(const std::filesystem::path& root, const std::filesystem::path& database_file);

// Claims this process's owner file in `owner_dir` (once per process and
// folder; the engine records its runs there) and closes the interrupted runs.
Status reconcile_interrupted_runs(db::Database& db, const std::filesystem::path& owner_dir);

}  // namespace kestrune::startup
