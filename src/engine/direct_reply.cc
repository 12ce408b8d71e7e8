#include "engine/direct_reply.h"

#include "engine/agent_output.h"
#include "engine/display_format.h"
#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::engine {

std::string direct_chat_prompt(std::string_view context_text, std::string_view clean_query) {
  const std::string_view context = trim_unicode_view(context_text).empty() ? "No recent context." : context_text;
  return fmt::format("Context:\n{}\n\nUser Question: {}", context, clean_query);
}

std::string chat_error_reply(std::string_view error_text) { return fmt::format("Chat error: {}", error_text); }

StructuredResponse direct_reply_response(std::string_view reply) { return read_direct_reply(reply).response; }

DirectReply read_direct_reply(std::string_view reply) {
  DirectReply out;
  const std::string_view trimmed = trim_unicode_view(reply);
  if (trimmed.starts_with('{') && trimmed.ends_with('}')) {
    const SupervisorExecutionResult parsed = parse_agent_output(reply, false, std::string("detailed"));
    out.response = render_response_markdown(parsed);
    out.error = result_error(parsed);
    return out;
  }
  out.response.messages.push_back({std::string(reply), "assistant"});
  return out;
}

std::optional<std::string> result_error(const SupervisorExecutionResult& result) {
  if (result.error) return result.error;
  auto e = result.extra.find("error");
  if (e != result.extra.end() && e->is_string()) return e->get<std::string>();
  return std::nullopt;
}

}  // namespace kestrune::engine
