// Direct chat: the answer to a query routed "direct_chat", one call of the
// chat agent's model without plan or tools, framed by the run's events
// "direct_chat_started" and "direct_chat_completed".
#pragma once

#include "backend/agents_tools.h"
#include "engine/engine_services.h"
#include "engine/event_logger.h"
#include "engine/run_record.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace kestrune::engine {

// The first agent of the domain "chat", else the built-in fallback agent.
backend::AgentInfo choose_chat_agent(const std::vector<backend::AgentInfo>& agents);

// The turns and the new user message of a chat call for the clean query. The
// caller stored the query as the conversation's newest message, so a history
// that already ends with it sends that turn (with its attachments) as the new
// message rather than the query a second time. A context text that is not
// blank goes in front of the question.
struct ChatCall {
  llm::History history;
  llm::UserTurn message;
};
ChatCall chat_call_for(llm::History history, const std::string& clean_query, const std::string& context_text);

struct DirectChatInput {
  const std::vector<backend::AgentInfo>& agents;
  const llm::History& history;
  const std::string& clean_query;
  const std::string& context_text;
  const std::string& decision_json;
  RunTrace& trace;
};

boost::asio::awaitable<RunAnswer> run_direct_chat(const EngineServices& services, DirectChatInput input);

}  // namespace kestrune::engine
