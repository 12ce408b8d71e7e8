#include "engine/direct_reply.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/agent_output.h"
#include "engine/display_format.h"
#include "engine/run_record.h"

#include <fmt/format.h>

namespace kestrune::engine {

std::string direct_chat_prompt(std::string_view context_text, std::string_view clean_query) {
  const std::string_view context = trim_unicode_view(context_text).empty() ? "No recent context." : context_text;
  return fmt::format("Context:\n{}\n\nUser Question: {}", context, clean_query);
}

std::string chat_error_reply(std::string_view error_text) { return fmt::format("Chat error: {}", error_text); }

StructuredResponse direct_reply_response(std::string_view reply) { return read_direct_reply(reply).response; }

namespace {

DirectReply unusable_reply(std::string_view why) {
  DirectReply out;
  out.response.status = "failed";
  out.response.messages.push_back({std::string(why), "assistant"});
  out.error = std::string(why);
  return out;
}

// Nothing for the reader: the parser's default summary and no parts.
bool says_nothing(const SupervisorExecutionResult& r) {
  return r.summary == "Task completed." && r.messages.empty() && r.charts.empty() && r.artifacts.empty();
}

bool is_tool_request(const SupervisorExecutionResult& r) {
  auto tool = r.extra.find("tool");
  return tool != r.extra.end() && tool->is_string() && !tool->get<std::string>().empty();
}

}  // namespace

DirectReply read_direct_reply(std::string_view reply) {
  DirectReply out;
  const std::string_view trimmed = trim_unicode_view(reply);
  if (trimmed.empty() || trimmed == "null" || trimmed == "\"\"") return unusable_reply(kEmptyAnswerMessage);
  // A reply that opens like an object is read as one; readable prose around
  // or without braces is still the answer.
  if (trimmed.starts_with('{')) {
    const SupervisorExecutionResult parsed = parse_agent_output(reply, false, std::string("detailed"));
    // Only the parser's empty-reply result sets hide_evidence against the
    // caller's false: no object could be read and no prose was left.
    if (parsed.hide_evidence) return unusable_reply(kUnreadableAnswerMessage);
    if (says_nothing(parsed)) {
      if (is_tool_request(parsed)) return unusable_reply(kToolCallAnswerMessage);
      if (!is_failure_status(parsed.status)) return unusable_reply(kEmptyAnswerMessage);
    }
    out.response = render_response_markdown(parsed);
    out.error = result_error(parsed);
    // A failure without a summary of its own is told by its error, not "Task completed.".
    if (says_nothing(parsed)) out.response.messages.clear();
    return out;
  }
  out.response.messages.push_back({std::string(reply), "assistant"});
  return out;
}

DirectReply failed_chat_reply(std::string_view error_text) {
  DirectReply out = unusable_reply(chat_error_reply(error_text));
  out.error = std::string(error_text);
  return out;
}

std::optional<std::string> result_error(const SupervisorExecutionResult& result) {
  if (result.error) return result.error;
  auto e = result.extra.find("error");
  if (e != result.extra.end() && e->is_string()) return e->get<std::string>();
  return std::nullopt;
}

}  // namespace kestrune::engine
