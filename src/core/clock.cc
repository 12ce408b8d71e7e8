/*
 * Provides the process's real clock and formats time points as UTC text.
 */
#include "core/clock.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

namespace kestrune {

const Clock& Clock::system() {
  // Built once on first use and shared; now_rfc3339 relies on this object keeping one address.
  static const Clock clock{[] {
                             return std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                 .count();
                           },
                           [] {
                             return std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
                           }};
  return clock;
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(tp.time_since_epoch()).count();
  int64_t secs = ns_total / 1'000'000'000;
  int64_t nanos = ns_total % 1'000'000'000;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder. Borrowing a
  // second fixes it: -1 ns gives secs 0 and nanos -1, then -1 and 999999999, which prints as
  // 23:59:59.999999999 on 1969-12-31.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:%Y-%m-%dT%H:%M:%S}", tm);
  if (nanos != 0) {
    // Picks the shortest of the three widths that loses nothing: 1,500,000 ns fails this test,
    // passes the next and prints as ".001500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339(const Clock& clock) {
  // Compares by address: the real clock is read directly to keep digits below a millisecond, which
  // wall_ms would drop.
  if (&clock == &Clock::system()) return format_rfc3339_utc(std::chrono::system_clock::now());
  return format_rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.wall_ms())));
}

}  // namespace kestrune
