// One window per database. The window holds an exclusive advisory lock on a
// file beside the database for as long as its process lives, and writes its
// process id into it; a second window on the same folder finds the lock held
// and reads who holds it, without opening the database. The kernel drops the
// lock when the process ends in any way. The command line takes no part.
#pragma once

#include "core/error.h"

#include <filesystem>
#include <optional>

namespace kestrune::platform {

// The lock file for `database_file`: its name with ".window-lock" added.
std::filesystem::path window_lock_path(const std::filesystem::path& database_file);

struct WindowLockOutcome {
  bool held = false;              // this process holds the lock now, until it ends
  std::optional<long> other_pid;  // not held: the holder's id, when it could be read
};

// Takes the lock without waiting. The descriptor is kept open (and the lock
// held) for the rest of the process. An error: the file cannot be opened.
Result<WindowLockOutcome> hold_window_lock(const std::filesystem::path& lock_file);

}  // namespace kestrune::platform
