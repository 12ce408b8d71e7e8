/*
 * Finds this process's children by name in /proc and kills them at exit or on a crash. The orderly
 * path scans, kills and reaps. The crash path cannot scan or allocate inside a signal handler, so
 * it uses only the ids last passed to remember_helpers, which must be called again when the
 * helpers change.
 */
#include "platform/helper_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrune::platform {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxHelpers = 16;
// Atomics let the handler read the ids without a lock; 0 marks an empty slot.
std::array<std::atomic<pid_t>, kMaxHelpers> g_helpers{};

std::string read_small(const fs::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// The parent id of /proc/<pid>/stat (the field after the name's ")").
pid_t parent_of(const std::string& stat) {
  // The name may itself hold ")", so the last one counts: "7 (a) b) S 42" gives 42.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return -1;
  try {
    return static_cast<pid_t>(std::stol(stat.substr(close + 4)));
  } catch (...) {
    return -1;
  }
}

void on_crash(int sig) {
  end_remembered_helpers();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

// A process that ends during the scan reads as empty and is skipped.
std::vector<pid_t> own_children_named(std::string_view prefix) {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(read_small(entry.path() / "stat")) != self) continue;
    std::string comm = read_small(entry.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm.starts_with(prefix)) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

void remember_helpers(const std::vector<pid_t>& pids) {
  for (size_t i = 0; i < kMaxHelpers; ++i) g_helpers[i].store(i < pids.size() ? pids[i] : 0);
}

void end_remembered_helpers() {
  for (auto& slot : g_helpers) {
    const pid_t pid = slot.load();
    if (pid > 0) ::kill(pid, SIGKILL);
  }
}

void end_helpers_named(std::string_view prefix) {
  for (pid_t pid : own_children_named(prefix)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // A freed id can be reused, so a later crash must not kill by it.
  remember_helpers({});
}

void install_helper_crash_handler() {
  struct sigaction action {};
  action.sa_handler = on_crash;
  sigemptyset(&action.sa_mask);
  // The default action is back on entry, so a second fault ends the process.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace kestrune::platform
