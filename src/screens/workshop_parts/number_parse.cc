/*
 * Reads whole numbers from form text: one strict 64-bit reading, which the other functions narrow
 * by range or give a fallback.
 */
#include "screens/workshop_parts/number_parse.h"

#include "core/text.h"

#include <limits>

namespace kestrune::screens {

std::optional<int64_t> parse_signed_i64(std::string_view text) { return parse_i64_strict(text); }

std::optional<int32_t> parse_signed_i32(std::string_view text) {
  auto wide = parse_signed_i64(text);
  // Checked before the cast: "2147483648" fits 64 bits but is refused here, so parse_i32_or_zero
  // gives 0.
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
