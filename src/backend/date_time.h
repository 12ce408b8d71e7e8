// A date and time without zone, as SQLite's CURRENT_TIMESTAMP writes it (UTC,
// "YYYY-MM-DD HH:MM:SS"). Rows carry it parsed so that callers can compare and
// format it; a stored text that is not such a time fails the row's decoding.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::backend {

struct DateTime {
  std::chrono::sys_seconds seconds{};
  int32_t nanos = 0;

  // "YYYY-MM-DD HH:MM:SS" or with "T" between date and time, optionally
  // followed by a fraction of up to nine digits.
  static std::optional<DateTime> parse(std::string_view text);
  // The system clock's time now (UTC), to the nanosecond.
  static DateTime now();
  // "YYYY-MM-DD HH:MM:SS", with the fraction only when it is not zero.
  std::string to_string() const;
  // The time through a strftime pattern ("%Y-%m-%d %H:%M"), as stored: no
  // zone conversion, whole seconds.
  std::string format(std::string_view pattern) const;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace kestrune::backend
