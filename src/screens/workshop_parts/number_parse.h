// Whole numbers typed into the workshop forms: an optional single "+" or "-",
// then one or more ASCII digits, nothing else (no blanks, no decimal point).
// The modal and the hero card read the same way and differ in what a failed
// reading does: the modal stores 0, the hero card keeps the value it had.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::screens {

std::optional<int64_t> parse_signed_i64(std::string_view text);
std::optional<int32_t> parse_signed_i32(std::string_view text);
// The modal's policy: anything that does not read is 0.
int32_t parse_i32_or_zero(std::string_view text);
// A verification-agent choice: an id above 0, otherwise none ("0", a negative
// value and text that does not read all clear the choice).
std::optional<int64_t> parse_agent_choice(std::string_view text);

}  // namespace kestrune::screens
