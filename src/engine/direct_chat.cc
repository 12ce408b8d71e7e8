/*
 * Answers a query with one model call between two trace events. run_direct_chat picks the agent,
 * resolves its model, logs the start and then uses one of two call forms: a single prompt when
 * there is no history, or earlier turns plus a new message prepared by chat_call_for. The reply,
 * or the error of a failed call, becomes a DirectReply whose response and error make up the
 * answer. The input struct holds references, so the objects behind it must outlive the coroutine.
 */
#include "engine/direct_chat.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/direct_reply.h"
#include "engine/model_choice.h"
#include "engine/query_context.h"

namespace kestrune::engine {

namespace {

// True when the history's last turn is the user's query as the caller stored it.
bool ends_with_query(const llm::History& history, const std::string& clean_query) {
  if (history.empty()) return false;
  const auto* turn = std::get_if<llm::UserTurn>(&history.back());
  if (!turn || turn->parts.empty()) return false;
  const auto* text = std::get_if<llm::TextPart>(&turn->parts.front());
  // The stored text may carry context around the query, so only its clean part is compared. A turn
  // whose first part is not text does not count as the query.
  return text && split_query_context(text->text).clean_query == clean_query;
}

std::string question_text(const std::string& clean_query, const std::string& context_text) {
  if (trim_unicode_view(context_text).empty()) return clean_query;
  return direct_chat_prompt(context_text, clean_query);
}

}  // namespace

backend::AgentInfo choose_chat_agent(const std::vector<backend::AgentInfo>& agents) {
  for (const auto& a : agents) {
    if (a.domain == "chat") return a;
  }
  backend::AgentInfo fallback;
  fallback.id = 0;
  fallback.name = "Chat Assistant";
  fallback.description = "Direct chat fallback";
  fallback.instructions = std::string(kFallbackChatInstructions);
  fallback.model = std::string(model_setting(EngineModel::kChat).fallback);
  fallback.domain = "chat";
  fallback.version = "1.0.0";
  fallback.response_format = "json";
  return fallback;
}

ChatCall chat_call_for(llm::History history, const std::string& clean_query, const std::string& context_text) {
  ChatCall call;
  if (ends_with_query(history, clean_query)) {
    // The turn is moved out before pop_back destroys its slot. ends_with_query has proved that it
    // is a user turn with text in front, so neither std::get can throw. Only that text is
    // replaced; the turn's other parts go along unchanged.
    call.message = std::get<llm::UserTurn>(std::move(history.back()));
    history.pop_back();
    std::get<llm::TextPart>(call.message.parts.front()).text = question_text(clean_query, context_text);
  } else {
    call.message = llm::user_text(question_text(clean_query, context_text));
  }
  call.history = std::move(history);
  return call;
}

boost::asio::awaitable<RunAnswer> run_direct_chat(const EngineServices& services, DirectChatInput input) {
  const backend::AgentInfo agent = choose_chat_agent(input.agents);
  auto choice = resolve_engine_model(services, EngineModel::kChat, agent.model);
  const std::string model = co_await std::move(choice);
  llm::Agent chat{model, agent.instructions};

  log_execution_event(input.trace, {.event_type = "direct_chat_started",
                                    .status = "running",
                                    .domain = "chat",
                                    .step_text = input.clean_query,
                                    .model = model,
                                    .message = "Routing request directly to chat agent.",
                                    .details = input.decision_json});
  // The trace shows the run waiting on the model while it thinks.
  flush_execution_events(services.db, input.trace);

  // Only a starting value; both branches below overwrite it.
  Result<std::string> reply = Error("no call");
  // This form names a blank context as "No recent context.", while chat_call_for sends the bare
  // question in that case.
  if (input.history.empty()) {
    auto call = services.client.prompt(std::move(chat), direct_chat_prompt(input.context_text, input.clean_query));
    reply = co_await std::move(call);
  } else {
    // The history is copied here, so the caller's turns stay as they were.
    ChatCall turns = chat_call_for(input.history, input.clean_query, input.context_text);
    auto call = services.client.chat(std::move(chat), std::move(turns.history), std::move(turns.message));
    reply = co_await std::move(call);
  }
  // A failed call does not leave early: it becomes a failed response, and the closing event is
  // still logged.
  DirectReply result = reply ? read_direct_reply(*reply) : failed_chat_reply(reply.error().to_string());

  log_execution_event(input.trace, {.event_type = "direct_chat_completed",
                                    .status = "completed",
                                    .domain = "chat",
                                    .step_text = input.clean_query,
                                    .model = model,
                                    .message = "Direct chat completed."});

  co_return answer_from_response(result.response, std::move(result.error));
}

}  // namespace kestrune::engine
