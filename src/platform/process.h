// Child processes: run one program with an argument vector (never through a
// shell), wait for it and capture both output streams. The child gets its own
// process group and /dev/null as standard input; both streams are drained at
// the same time so neither pipe can fill up and stall it; on time-out or cancel
// the whole group is killed. Blocking: coroutines wrap it in `offload`.
#pragma once

#include "core/error.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::platform {

struct ProcessSpec {
  // Program first; a name without "/" is looked up on PATH.
  std::vector<std::string> argv;
  // Added to the inherited environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> env;
  // Empty: the parent's working directory.
  std::filesystem::path cwd;
  // Counted from the start of the child; none waits without limit.
  std::optional<std::chrono::milliseconds> timeout;
  // When raised, the child's group is killed and the run ends as cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Bytes kept of each stream; the rest is still read and dropped.
  size_t max_stdout_bytes = size_t{16} << 20;
  size_t max_stderr_bytes = size_t{16} << 20;
};

struct ProcessResult {
  std::optional<int> exit_code;  // absent when a signal ended the child
  int term_signal = 0;
  bool timed_out = false;
  bool cancelled = false;
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool stdout_truncated = false;
  bool stderr_truncated = false;

  bool succeeded() const { return exit_code && *exit_code == 0 && !timed_out && !cancelled; }
};

// Fails only when the child cannot be started; the error is the system's
// message ("No such file or directory (os error 2)").
Result<ProcessResult> run_process(const ProcessSpec& spec);

// Starts a program and does not wait for it (a helper thread reaps it).
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace kestrune::platform
