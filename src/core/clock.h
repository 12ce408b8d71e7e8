// Time sources. Code that reads the time takes a Clock so that tests can drive
// it; the system clock is the default everywhere else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrune {

struct Clock {
  // Milliseconds since the Unix epoch by the wall clock.
  std::function<int64_t()> wall_ms;
  // A monotonic reading in milliseconds (any origin).
  std::function<int64_t()> steady_ms;

  static const Clock& system();
};

// A clock whose readings only move when a test moves them.
class FakeClock {
 public:
  explicit FakeClock(int64_t wall_ms = 0, int64_t steady_ms = 0) : wall_(wall_ms), steady_(steady_ms) {}
  Clock clock() {
    return Clock{[this] { return wall_; }, [this] { return steady_; }};
  }
  void set_wall_ms(int64_t v) { wall_ = v; }
  void advance_ms(int64_t d) {
    wall_ += d;
    steady_ += d;
  }

 private:
  int64_t wall_;
  int64_t steady_;
};

// The current UTC time as RFC 3339 text with the offset "+00:00"; fractional
// seconds are left out when zero and otherwise written with 3, 6 or 9 digits.
std::string now_rfc3339(const Clock& clock = Clock::system());
std::string format_rfc3339_utc(std::chrono::system_clock::time_point tp);

}  // namespace kestrune
