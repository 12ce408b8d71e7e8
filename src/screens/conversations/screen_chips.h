// Two small pieces of the chat screen: the header's pill (route, personality,
// run status) and the welcome panel with its starter prompts.
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <string>

namespace kestrune::screens::conversations {

struct ChatScreenChipProps {
  std::string tone;
  std::string label;
  bool operator==(const ChatScreenChipProps&) const = default;
};
ui::Element ChatScreenChip(const ChatScreenChipProps& props);

struct EmptyConversationStateProps {
  ui::Callback<void(std::string)> on_pick;
  bool operator==(const EmptyConversationStateProps&) const = default;
};
ui::Element EmptyConversationState(const EmptyConversationStateProps& props);

}  // namespace kestrune::screens::conversations
