// The supervision strip's vocabulary beside the modes (backend's table): the
// session badge and the one-line status text under the composer.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::screens::conversations {

std::string_view session_badge_label(std::string_view session_state);

inline constexpr std::string_view kRejectedNote =
    "Pending computer action was rejected. Kestrune should propose a new action before trying again.";

struct StatusInputs {
  bool work_item_selected = false;
  std::size_t selected_artifacts = 0;
  std::string_view mode;
  bool reply_pending = false;
  bool conversation_selected = false;
};
std::string chat_status_text(const StatusInputs& in);

}  // namespace kestrune::screens::conversations
