/*
 * Builds the prompt for a direct chat answer and turns the model's reply, plain or JSON-like, into
 * a `StructuredResponse`.
 */
#include "engine/orchestrator/direct_reply.h"

#include "engine/orchestrator/agent_output.h"
#include "engine/orchestrator/display_format.h"
#include "engine/orchestrator/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::engine {

// Context of whitespace alone counts as empty and is replaced by a fixed phrase.
std::string direct_chat_prompt(std::string_view context_text, std::string_view clean_query) {
  const std::string_view context = unicode_trim_view(context_text).empty() ? "No recent context." : context_text;
  return fmt::format("Context:\n{}\n\nUser Question: {}", context, clean_query);
}

std::string chat_error_reply(std::string_view error_text) { return fmt::format("Chat error: {}", error_text); }

// Only the outer braces of the trimmed reply decide: " {...}\n" goes to the agent output parser,
// while "Result: {...}" becomes one assistant message with its whitespace kept.
StructuredResponse direct_reply_response(std::string_view reply) {
  const std::string_view trimmed = unicode_trim_view(reply);
  if (trimmed.starts_with('{') && trimmed.ends_with('}')) {
    return render_response_markdown(parse_agent_output(reply, false, std::string("detailed")));
  }
  StructuredResponse response;
  response.messages.push_back({std::string(reply), "assistant"});
  return response;
}

}  // namespace kestrune::engine
