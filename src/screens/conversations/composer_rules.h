// The composer's small rules: how tall the text area is, which look the send
// button has, which key sends, and the hint phrases of the placeholder.
#pragma once

#include <array>
#include <string_view>

namespace kestrune::screens::conversations {

// min(8, pieces of the text split at "\n"): 1 for a text without line breaks.
int composer_rows(std::string_view text);

struct SendButtonLook {
  std::string_view classes;
  std::string_view icon;
  bool enabled;
};
SendButtonLook send_button_look(bool reply_pending, std::string_view text);

// Enter without Shift sends (other modifiers do not matter); an Enter that
// ends an IME composition only confirms the composed text.
bool composer_key_sends(std::string_view key, bool shift, bool composing);

inline constexpr std::array<std::string_view, 3> kNewConversationHints = {
    "Type anything to start a new conversation...",
    "Ask a question, plan a task, or explore an idea...",
    "Drop a request and Kestrune will route it...",
};
inline constexpr std::array<std::string_view, 3> kConversationHints = {
    "Ask Kestrune to analyze, automate, or explain...",
    "Request a follow-up, summary, or next step...",
    "Refine this conversation with more context...",
};
std::string_view placeholder_hint(bool conversation_selected, unsigned counter);

}  // namespace kestrune::screens::conversations
