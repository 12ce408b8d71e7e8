// The supervision strip's vocabulary, shared with the computer-control
// screen's settings: the modes of the selector, the session badge and the
// one-line status text under the composer.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::screens::conversations {

struct SupervisionMode {
  std::string_view value;
  std::string_view label;
};
inline constexpr SupervisionMode kSupervisionModes[] = {
    {"approval_required", "Approval Required"},
    {"observe_only", "Observe Only"},
    {"session_trusted", "Trusted Session"},
    {"trusted_auto_run", "Trusted Auto-Run"},
};
bool is_known_supervision_mode(std::string_view mode);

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
