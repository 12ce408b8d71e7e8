// A number field of a settings screen that stores only what the program can
// use: a whole decimal number within the field's bounds, as typed. Anything
// else (letters, "1e3", " 5", an emptied field, a number out of bounds) shows
// an inline error and stores nothing. The value is committed on the field's
// change event (Enter or leaving the field).
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens {

struct NumberBounds {
  int64_t min = 0;
  std::optional<int64_t> max;
  std::optional<int64_t> step;
  bool operator==(const NumberBounds&) const = default;
};

// Why `text` cannot be stored, or nothing when it can.
std::optional<std::string> number_field_error(std::string_view text, const NumberBounds& bounds);

struct NumberFieldProps {
  std::string test_id;
  std::string value;  // the stored text, shown as it is
  NumberBounds bounds;
  std::string input_class;
  ui::Callback<void(std::string)> on_commit;  // called with valid texts only
  // The field ends its row: the error line, wider than the input, grows
  // leftwards under it, so the input stays where the user clicked it.
  bool at_row_end = false;
  bool operator==(const NumberFieldProps&) const = default;
};

ui::Element NumberField(const NumberFieldProps& props);

}  // namespace kestrune::screens
