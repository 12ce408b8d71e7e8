// One chat message: the user's own bubble, an engine result in the structured
// view, or a free-text reply split into prose and its embedded blocks. The
// reply is parsed once per content, not on every render.
#pragma once

#include "backend/conversations.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <string>

namespace kestrune::screens::conversations {

struct MessageBubbleProps {
  backend::MessageRecord message;
  ui::Callback<void(std::string)> on_copy;
  bool operator==(const MessageBubbleProps&) const = default;
};
ui::Element MessageBubble(const MessageBubbleProps& props);
ui::Element UserBubble(const MessageBubbleProps& props);

struct LegacyAssistantBubbleProps {
  backend::MessageRecord message;
  bool operator==(const LegacyAssistantBubbleProps&) const = default;
};
ui::Element LegacyAssistantBubble(const LegacyAssistantBubbleProps& props);

// A reply that could not be stored: the reply as any other, with
// "This reply could not be stored: {reason}." and a button that copies it.
struct UnstoredReplyBubbleProps {
  screens::UnstoredReply unstored;
  ui::Callback<void(std::string)> on_copy;
  bool operator==(const UnstoredReplyBubbleProps&) const = default;
};
ui::Element UnstoredReplyBubble(const UnstoredReplyBubbleProps& props);

// The placeholder shown while a reply is pending.
ui::Element ThinkingBubble();

}  // namespace kestrune::screens::conversations
