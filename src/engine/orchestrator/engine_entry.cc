/*
 * Answers one user query from start to end: it loads the conversation, builds the history, gathers
 * agents, planner model and settings, then hands everything to `run_main_loop`. The steps run one
 * after another, each awaited before the next. A blocking wrapper runs the same coroutine on an
 * event loop of its own.
 */
#include "engine/orchestrator/engine_entry.h"

#include "backend/agents_tools.h"
#include "backend/conversations.h"
#include "backend/settings.h"
#include "db/async.h"
#include "engine/orchestrator/history_builder.h"
#include "engine/orchestrator/main_loop.h"
#include "engine/orchestrator/model_choice.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>

namespace kestrune::engine {

namespace {

constexpr std::string_view kPlannerModelSetting = "planner_model";
constexpr std::string_view kPlannerFallbackModel = "qwen2.5:7b-instruct";

// Carries both settings out of a single database job.
struct EntrySettings {
  std::string planner_instructions;
  std::string memory_context;
};

}  // namespace

// Parameters are taken by value because the coroutine outlives the call that creates it;
// references could dangle at the first suspension.
boost::asio::awaitable<std::string> process_user_query(db::Database db, llm::Client client, std::string query,
                                                       int64_t conversation_id, EngineOptions options) {
  // Lives in the coroutine's frame until the main loop has finished, so the steps below can share
  // it by reference.
  const EngineServices services{std::move(db), std::move(client), std::move(options)};

  auto loading = db::run(services.db, [conversation_id](db::Connection& c) {
    auto messages = backend::load_messages(c, conversation_id);
    // A failed load answers the query without history.
    return messages ? std::move(*messages) : std::vector<backend::MessageRecord>{};
  });
  const std::vector<backend::MessageRecord> messages = co_await std::move(loading);

  MainLoopInput input;
  // Needs `query` intact, which is why the query is moved into `input` only near the end.
  auto building = build_history(services, messages, query);
  input.history = co_await std::move(building);

  auto listing = db::run(services.db, [](db::Connection& c) {
    auto agents = backend::list_agents(c);
    // A failed read leaves the agent list empty and the query goes on.
    return agents ? std::move(*agents) : std::vector<backend::AgentInfo>{};
  });
  input.agents = co_await std::move(listing);

  // No preferred model is passed, so the choice rests on the setting, the fallback and the
  // installed models.
  auto choice = resolve_engine_model(services, std::string(kPlannerModelSetting), std::string(kPlannerFallbackModel),
                                     std::nullopt);
  input.planner.model = co_await std::move(choice);
  auto reading = db::run(services.db, [](db::Connection& c) {
    return EntrySettings{backend::get_setting(c, "master_planner_instructions"),
                         backend::get_setting(c, "system_memory_context")};
  });
  EntrySettings settings = co_await std::move(reading);
  input.planner.instructions = std::move(settings.planner_instructions);
  input.memory_context = std::move(settings.memory_context);

  input.query = std::move(query);
  input.conversation_id = conversation_id;
  auto running = run_main_loop(services, std::move(input));
  co_return co_await std::move(running);
}

// Blocks the calling thread until the answer is there, so it must not be called from a thread
// whose event loop has to keep running.
std::string process_user_query_blocking(db::Database db, llm::Client client, std::string query,
                                        int64_t conversation_id, EngineOptions options) {
  boost::asio::io_context io;
  std::string answer;
  std::exception_ptr failure;
  boost::asio::co_spawn(
      io, process_user_query(std::move(db), std::move(client), std::move(query), conversation_id, std::move(options)),
      [&](std::exception_ptr e, std::string text) {
        // The handler writes to locals by reference, which holds because `io.run()` below calls it
        // on this thread before the function returns.
        failure = e;
        answer = std::move(text);
      });
  // Returns once the coroutine and its handler are done and no work is left.
  io.run();
  // An exception from the coroutine reaches the caller here as if the call had been a plain one;
  // `answer` is used only without one.
  if (failure) std::rethrow_exception(failure);
  return answer;
}

}  // namespace kestrune::engine
