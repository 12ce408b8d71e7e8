/*
 * Checks a typed text on each change event and either commits it or shows why it cannot be stored.
 * The handler asks number_field_error, which parses the text and compares it with the bounds; its
 * answer goes into the error signal, and only a text without an error reaches on_commit. What is
 * committed is the typed text, not the parsed number, so "007" stays "007".
 */
#include "screens/status_parts/number_field.h"

#include "ui/hooks.h"

#include <fmt/format.h>

namespace kestrune::screens {

namespace {

// Plain ASCII digits, nothing else: no sign, no spaces, no exponent.
std::optional<int64_t> whole_number(std::string_view text) {
  // Eighteen digits reach at most 999999999999999999, below the int64_t maximum, so the loop
  // cannot overflow. Leading zeros count towards the limit.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "42", v goes from 0 to 4, then to 4 * 10 + 2 = 42.
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string bounds_text(const NumberBounds& b) {
  if (b.max) return fmt::format("Enter a whole number from {} to {}.", b.min, *b.max);
  return fmt::format("Enter a whole number of at least {}.", b.min);
}

}  // namespace

std::optional<std::string> number_field_error(std::string_view text, const NumberBounds& bounds) {
  const auto v = whole_number(text);
  // Both bounds are inclusive, and a missing max leaves the top open. The step plays no part here:
  // it goes only to the input's attribute.
  if (!v || *v < bounds.min || (bounds.max && *v > *bounds.max)) return bounds_text(bounds);
  return std::nullopt;
}

ui::Element NumberField(const NumberFieldProps& props) {
  using namespace ui;
  auto error = use_signal<std::optional<std::string>>();
  auto on_change_value = [error, bounds = props.bounds, commit = props.on_commit](Event& e) {
    auto why = number_field_error(e.value, bounds);
    // Set on success too, since an empty result is what removes an earlier error line.
    error.set(why);
    if (!why && commit) commit(e.value);
  };
  const auto& shown_error = error.get();
  // The red border is a variant, so it wins over the field's own border colour
  // (plain colour utilities win by stylesheet order, not by class order).
  return div(cls(props.at_row_end ? "flex flex-col items-end gap-1 text-right" : "flex flex-col gap-1"),
             input(cls(Str(props.input_class + " aria-[invalid=true]:border-red-400")), type("number"),
                   test_id(Str(props.test_id)), shown_error ? attr("aria-invalid", "true") : AttrArg{{}, true},
                   attr("min", Str(std::to_string(props.bounds.min))),
                   props.bounds.max ? attr("max", Str(std::to_string(*props.bounds.max))) : AttrArg{{}, true},
                   props.bounds.step ? attr("step", Str(std::to_string(*props.bounds.step))) : AttrArg{{}, true},
                   value(Str(props.value)), on_change(std::move(on_change_value))),
             shown_error
                 ? p(cls("text-xs font-medium text-red-600"), test_id(Str(props.test_id + "-error")), *shown_error)
                 : Element());
}

}  // namespace kestrune::screens
