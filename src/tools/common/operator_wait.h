// The time one tool call spends waiting for the operator (a desktop action
// staged for approval). The tool time-out bounds the tool's own work, not the
// operator's reading: the runtime stops its clock while a wait is open, and
// the computer-control gate applies its own deadline to the wait. Shared
// between the runtime's timer (app executor) and the gate (a worker thread).
#pragma once

#include "core/clock.h"

#include <atomic>
#include <cstdint>

namespace kestrune::tools {

class OperatorWait {
 public:
  void begin() { since_ms_.store(now_ms()); }
  void end() {
    const int64_t since = since_ms_.exchange(0);
    if (since != 0) held_ms_.fetch_add(now_ms() - since);
  }
  // Milliseconds waited so far, an open wait included.
  int64_t held_ms() const {
    const int64_t since = since_ms_.load();
    return held_ms_.load() + (since != 0 ? now_ms() - since : 0);
  }

  static int64_t now_ms() {
    // Never 0, which marks "no wait open".
    return Clock::system().steady_ms() + 1;
  }

 private:
  std::atomic<int64_t> since_ms_{0};
  std::atomic<int64_t> held_ms_{0};
};

}  // namespace kestrune::tools
