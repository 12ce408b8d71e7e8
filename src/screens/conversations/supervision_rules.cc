/*
 * Turns the chat screen's state into two short texts, a session badge and a status line. The badge
 * is an exact match of the state against a small fixed table, with a fallback for the rest. The
 * status line comes from a ladder of checks where the first that holds wins. Neither function
 * keeps state, so equal inputs give equal texts.
 */
#include "screens/conversations/supervision_rules.h"

#include "backend/computer_session.h"

#include <fmt/format.h>

#include <string>

namespace kestrune::screens::conversations {
namespace {

struct BadgeLabel {
  std::string_view state;
  std::string_view label;
};
constexpr BadgeLabel kBadgeLabels[] = {
    {"paused", "Paused"},
    {"observing", "Observe mode"},
    {"trusted_session", "Trusted session"},
    {"approval_session", "Approval session"},
    {"emergency_stopped", "Emergency stop"},
};

}  // namespace

std::string_view session_badge_label(std::string_view session_state) {
  for (const auto& b : kBadgeLabels) {
    if (b.state == session_state) return b.label;
  }
  return "No active session";
}

std::string chat_status_text(const StatusInputs& in) {
  // The order is the priority: with a work item selected and 2 artifacts selected, the work item
  // sentence is returned and the count is not mentioned.
  if (in.work_item_selected)
    return "Your next message will include the active work item as structured coordination context.";
  if (in.selected_artifacts > 0) {
    return fmt::format("Your next message will include {} selected artifact(s) as structured context.",
                       in.selected_artifacts);
  }
  if (backend::find_supervision_mode(in.mode))
    return "Desktop sessions will start automatically when a computer task needs them.";
  if (in.reply_pending) return "Kestrune is processing the current request.";
  if (in.conversation_selected) return "Conversation is active. Trace events will appear automatically.";
  return "A new conversation will be created automatically when you send.";
}

}  // namespace kestrune::screens::conversations
