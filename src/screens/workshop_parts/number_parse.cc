#include "screens/workshop_parts/number_parse.h"

#include <limits>

namespace kestrune::screens {

std::optional<int64_t> parse_signed_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude unsigned so that INT64_MIN reads too.
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative)
    return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

std::optional<int32_t> parse_signed_i32(std::string_view text) {
  auto wide = parse_signed_i64(text);
  if (!wide || *wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*wide);
}

int32_t parse_i32_or_zero(std::string_view text) { return parse_signed_i32(text).value_or(0); }

std::optional<int64_t> parse_agent_choice(std::string_view text) {
  auto id = parse_signed_i64(text);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

}  // namespace kestrune::screens
