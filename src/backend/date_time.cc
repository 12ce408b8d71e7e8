/*
 * Converts between stored time texts and a pair of whole seconds and nanoseconds. Parsing checks
 * the fixed positions first, then the digits, then the calendar. Both parse and now keep nanos
 * between 0 and 999999999, which lets the default comparison order times correctly.
 */
#include "backend/date_time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace kestrune::backend {

namespace {

// Refuses signs and spaces, and a range running past the end. Callers ask for at most nine digits,
// so the value fits an int.
std::optional<int> digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<DateTime> DateTime::parse(std::string_view s) {
  // 0123456789012345678
  // YYYY-MM-DD HH:MM:SS
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // ok() refuses dates such as 2023-02-30. Second 60 is let through for leap seconds and rolls
  // over below: 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  DateTime out;
  if (s.size() > 19) {
    // Nothing but a fraction may follow the seconds: a lone "." or a zone suffix is refused, as is
    // a tenth digit.
    if (s[19] != '.' || s.size() == 20 || s.size() > 29) return std::nullopt;
    auto frac = digits(s, 20, s.size() - 20);
    if (!frac) return std::nullopt;
    int32_t nanos = *frac;
    // Scales to nine places: ".25" reads as 25 and is multiplied by ten seven times, giving
    // 250000000.
    for (size_t i = s.size() - 20; i < 9; ++i) nanos *= 10;
    out.nanos = nanos;
  }
  out.seconds =
      std::chrono::sys_days(ymd) + std::chrono::hours(*h) + std::chrono::minutes(*mi) + std::chrono::seconds(*se);
  return out;
}

std::string DateTime::to_string() const {
  std::string text = fmt::format("{:%Y-%m-%d %H:%M:%S}", seconds);
  if (nanos == 0) return text;
  // Padding keeps leading zeros: 1000 becomes "000001000" and is cut to "000001". Since nanos is
  // not zero here, the trimming loop stops at a digit.
  std::string frac = fmt::format("{:09d}", nanos);
  while (frac.back() == '0') frac.pop_back();
  return text + "." + frac;
}

std::string DateTime::format(std::string_view pattern) const {
  // The pattern is known only at run time, so fmt cannot check it while compiling and throws on an
  // invalid one.
  return fmt::format(fmt::runtime("{:" + std::string(pattern) + "}"), seconds);
}

DateTime DateTime::now() {
  namespace chr = std::chrono;
  const auto now = chr::system_clock::now();
  // Rounding down keeps the remainder below from being negative.
  const chr::sys_seconds secs = chr::floor<chr::seconds>(now);
  return {secs, static_cast<int32_t>(chr::duration_cast<chr::nanoseconds>(now - secs).count())};
}

}  // namespace kestrune::backend
