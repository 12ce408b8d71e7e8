/*
 * Drives one query from the raw input to the answer text. The trace opened at the start is passed
 * to the event log, to the chosen road and to the closing step, and the stages depend on each
 * other in order: context before routing, the decision before the answer, the answer before
 * closing. The screenshot shortcut and the routed path each end in close_execution_run, awaited
 * before the text is returned.
 */
#include "engine/main_loop.h"

#include "backend/conversations.h"
#include "db/async.h"
#include "engine/direct_chat.h"
#include "engine/event_logger.h"
#include "engine/query_context.h"
#include "engine/route_decider.h"
#include "engine/run_record.h"

#include <fmt/format.h>

namespace kestrune::engine {

namespace {

// Takes the database handle by value, so the coroutine holds its own copy while it is suspended.
boost::asio::awaitable<Result<std::vector<FastPathSupervisor>>> load_fast_path_supervisors(db::Database db) {
  auto read = db::run(db, [](db::Connection& c) { return backend::list_fast_path_supervisors(c); });
  co_return co_await std::move(read);
}

// An empty result sends the query on to normal routing. That happens when there is no screenshot
// intent and also when the messages cannot be loaded, so a failed read here does not end the run.
boost::asio::awaitable<std::optional<std::string>> screenshot_shortcut(const EngineServices& services,
                                                                       const std::string& clean_query,
                                                                       int64_t conversation_id) {
  // Tested before the database is touched, so other queries cost no read of the conversation.
  const auto intent = screenshot_intent(clean_query);
  if (!intent) co_return std::nullopt;
  auto job = [conversation_id](db::Connection& c) -> std::optional<std::vector<ShortcutMessage>> {
    auto messages = backend::load_messages(c, conversation_id);
    if (!messages) return std::nullopt;
    std::vector<ShortcutMessage> out;
    out.reserve(messages->size());
    // The loaded records belong to this job alone, so their strings can be moved out rather than
    // copied.
    for (auto& m : *messages) {
      ShortcutMessage s{std::move(m.role), {}};
      for (auto& a : m.attachments) {
        s.attachments.push_back({std::move(a.file_path), std::move(a.filename), std::move(a.content_type)});
      }
      out.push_back(std::move(s));
    }
    return out;
  };
  auto load = db::run(services.db, std::move(job));
  auto messages = co_await std::move(load);
  if (!messages) co_return std::nullopt;
  co_return screenshot_answer(*intent, *messages);
}

}  // namespace

// The details hold the same decision_to_json text that the direct chat receives as its decision.
backend::ExecutionEventRecord decision_event(const OrchestrationDecision& decision) {
  return {.event_type = "orchestration_decision",
          .status = "completed",
          .domain = decision.domain,
          .message = fmt::format("Orchestrator chose {}.", route_display_name(decision.route)),
          .details = decision_to_json(decision)};
}

// Where the files a run names must lie to be recorded as its artifacts.
static platform::ProducedFileRoots artifact_roots(const EngineServices& services) {
  // Starts from the process's current roots and replaces only the base directory, and only when
  // one is configured.
  auto roots = platform::ProducedFileRoots::current();
  if (!services.options.base_dir.empty()) roots.base_dir = services.options.base_dir;
  return roots;
}

boost::asio::awaitable<std::string> run_main_loop(const EngineServices& services, MainLoopInput input) {
  QueryContext query = split_query_context(input.query);
  // The run is opened with the query as received, while the shortcut, the router and both roads
  // work on clean_query.
  RunTrace trace = open_execution_run(services.db, input.conversation_id, input.query);
  // The run id can be absent; the callback is then skipped and the query is still answered.
  if (trace.run_id && services.options.on_run_opened) services.options.on_run_opened(*trace.run_id);
  const std::string context_text = build_context_text(input.memory_context, query.artifacts, query.work_items);

  // Tried before routing, so a shortcut answer needs no route decision and logs no decision event.
  auto shortcut = screenshot_shortcut(services, query.clean_query, input.conversation_id);
  if (auto text = co_await std::move(shortcut)) {
    StructuredResponse response;
    response.messages.push_back({std::move(*text), "assistant"});
    const RunAnswer answer = answer_from_response(response);
    const auto roots = artifact_roots(services);
    auto closing = close_execution_run(services.db, trace, answer, input.conversation_id, roots);
    co_await std::move(closing);
    co_return answer.text;
  }

  RouteRequest request{query.clean_query, context_text, input.history, !query.artifacts.empty()};
  // Passed as a callable: the list is loaded only when decide_route calls it. The lambda captures
  // its own copy of the handle.
  SupervisorSource supervisors = [db = services.db] { return load_fast_path_supervisors(db); };
  auto routing =
      decide_route(std::move(request), services.client, std::move(supervisors), services.options.router_deadline);
  const OrchestrationDecision decision = co_await std::move(routing);
  // Logged before either road starts, so the decision precedes what that road adds to the trace.
  log_execution_event(trace, decision_event(decision));

  RunAnswer answer;
  if (decision.route == OrchestrationRoute::DirectChat) {
    const std::string decision_json = decision_to_json(decision);
    auto chatting = run_direct_chat(
        services, DirectChatInput{input.agents, input.history, query.clean_query, context_text, decision_json, trace});
    answer = co_await std::move(chatting);
  } else {
    // Every route other than DirectChat comes here, with the decision itself passed along.
    auto planning =
        run_planned_route(services, PlannedRouteInput{decision, input.agents, input.history, query.clean_query,
                                                      context_text, input.planner, trace});
    answer = co_await std::move(planning);
  }
  const auto roots = artifact_roots(services);
  // Both roads fill the same `answer`, so the routed run is closed in one place.
  auto closing = close_execution_run(services.db, trace, answer, input.conversation_id, roots);
  co_await std::move(closing);
  co_return answer.text;
}

}  // namespace kestrune::engine
