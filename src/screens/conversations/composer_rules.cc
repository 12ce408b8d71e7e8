/*
 * Pure functions of their arguments, with no state kept between calls, that turn the draft text,
 * the reply state and a key press into the composer's look and behaviour.
 */
#include "screens/conversations/composer_rules.h"

#include "core/text.h"

#include <algorithm>

namespace kestrune::screens::conversations {

int composer_rows(std::string_view text) {
  // Counts breaks, not wrapped lines: "a\nb" gives 2, and nine breaks give 10 pieces, capped at 8.
  const auto pieces = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  return std::min(8, pieces);
}

SendButtonLook send_button_look(bool reply_pending, std::string_view text) {
  // Tested before the text, so the stop button stays enabled with an empty composer.
  if (reply_pending) {
    return {
        "flex size-11 shrink-0 items-center justify-center rounded-xl bg-red-500 text-white shadow-lg "
        "shadow-red-500/30 transition-all hover:-translate-y-0.5 hover:bg-red-600",
        "stop", true};
  }
  if (!is_blank(text)) {
    return {
        "flex size-11 shrink-0 items-center justify-center rounded-xl bg-blue-600 text-white shadow-lg "
        "shadow-blue-600/30 transition-all hover:-translate-y-0.5 hover:bg-blue-700",
        "arrow_upward", true};
  }
  return {
      "flex size-11 shrink-0 items-center justify-center rounded-xl bg-slate-200 text-slate-400 "
      "cursor-not-allowed transition-all",
      "arrow_upward", false};
}

bool composer_key_sends(std::string_view key, bool shift, bool composing) {
  return key == "Enter" && !shift && !composing;
}

std::string_view placeholder_hint(bool conversation_selected, unsigned counter) {
  const auto& column = conversation_selected ? kConversationHints : kNewConversationHints;
  // The modulo keeps any counter in range: with 3 hints, 7 picks index 1.
  return column[counter % column.size()];
}

}  // namespace kestrune::screens::conversations
