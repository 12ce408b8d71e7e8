// Which bubble draws a message: the user's own, the structured view of an
// engine result (stored as a StructuredResponse, or as a
// SupervisorExecutionResult that is converted for display), or the free-text
// legacy bubble when neither form reads.
#pragma once

#include "backend/conversations.h"
#include "engine/structured_result.h"

#include <optional>
#include <string_view>

namespace kestrune::screens::conversations {

enum class MessageLook { kUser, kStructured, kLegacy };

struct MessageView {
  MessageLook look = MessageLook::kLegacy;
  std::optional<engine::StructuredResponse> response;  // kStructured only
  friend bool operator==(const MessageView&, const MessageView&) = default;
};

MessageView choose_message_look(std::string_view role, std::string_view content);

}  // namespace kestrune::screens::conversations
