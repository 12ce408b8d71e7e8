// The pure parts of the direct-chat answer: the fallback chat agent, the
// single-prompt form used without history, and how a reply becomes the
// structured result (a reply that looks like one JSON object goes through the
// agent output parser; anything else is one assistant message).
#pragma once

#include "engine/structured_result.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::engine {

inline constexpr std::string_view kFallbackChatInstructions =
    "You are a concise, helpful assistant. Answer directly and clearly without using tools unless explicitly "
    "required.";

inline constexpr std::string_view kEmptyAnswerMessage = "The model returned an empty answer.";
inline constexpr std::string_view kToolCallAnswerMessage = "The model answered with a tool call instead of an answer.";
inline constexpr std::string_view kUnreadableAnswerMessage =
    "The model's answer could not be read: it is broken or cut-off JSON.";

// "Context:\n{}\n\nUser Question: {}", with "No recent context." for a blank context.
std::string direct_chat_prompt(std::string_view context_text, std::string_view clean_query);
// The reply text the run goes on with when the model call failed.
std::string chat_error_reply(std::string_view error_text);
StructuredResponse direct_reply_response(std::string_view reply);

// The structured result of a reply and, for a reply object that reports a
// failure, its error text (the object's "error" member).
struct DirectReply {
  StructuredResponse response;
  std::optional<std::string> error;
};
// A reply with nothing to show (empty, null, a tool request, JSON that cannot
// be read or was cut off) is a failed result that says so.
DirectReply read_direct_reply(std::string_view reply);
// The failed result of a model call that failed: "Chat error: {}" shown, the
// client's error kept for the run.
DirectReply failed_chat_reply(std::string_view error_text);
std::optional<std::string> result_error(const SupervisorExecutionResult& result);

}  // namespace kestrune::engine
