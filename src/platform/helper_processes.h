// The helper processes a window starts (WebKit's page and network
// processes) must end with it. A helper that is busy or stopped never reads
// that its window went away, so the program ends them itself: at every
// orderly exit, and from a crash handler through the list it keeps of them.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace kestrune::platform {

// This process's direct children whose name (/proc/<pid>/comm) starts with `prefix`.
std::vector<pid_t> own_children_named(std::string_view prefix);

// Keeps the helpers' ids for end_remembered_helpers (at most 16).
void remember_helpers(const std::vector<pid_t>& pids);
// Kills the remembered helpers; safe inside a signal handler.
void end_remembered_helpers();

// Kills (SIGKILL) the children named with `prefix` and waits for them.
void end_helpers_named(std::string_view prefix);

// Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) end the remembered
// helpers, then take their usual course.
void install_helper_crash_handler();

}  // namespace kestrune::platform
