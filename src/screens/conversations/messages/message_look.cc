/*
 * Tries the forms in a fixed order, and the first that reads wins. The role is tested before any
 * parsing, so JSON typed by a user stays a user bubble; an execution result is converted to a
 * structured response here.
 */
#include "screens/conversations/messages/message_look.h"

#include "engine/display_format.h"

namespace kestrune::screens::conversations {

MessageView choose_message_look(std::string_view role, std::string_view content) {
  if (role == "user") return {MessageLook::kUser, std::nullopt};
  if (auto structured = engine::deserialize_structured_response(content)) {
    return {MessageLook::kStructured, std::move(*structured)};
  }
  if (auto result = engine::deserialize_supervisor_execution_result(content)) {
    return {MessageLook::kStructured, engine::render_response_markdown(*result)};
  }
  return {MessageLook::kLegacy, std::nullopt};
}

}  // namespace kestrune::screens::conversations
