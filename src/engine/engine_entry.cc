/*
 * Answers one user query by gathering what the run needs and handing it to run_main_loop, whose
 * string is the reply. process_user_query first waits for the database reads and the
 * installed-model list together, then builds the history, resolves the planner's model and fills
 * the loop's input. The services object lives in its coroutine frame and is passed to the steps by
 * reference. run_query wraps this to catch the run id as well, and the blocking form drives it on
 * an io_context of its own.
 */
#include "engine/engine_entry.h"

#include "backend/agents_tools.h"
#include "backend/conversations.h"
#include "backend/settings.h"
#include "db/async.h"
#include "engine/history_builder.h"
#include "engine/main_loop.h"
#include "engine/master_plan.h"
#include "engine/model_choice.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <limits>
#include <map>

namespace kestrune::engine {

namespace {

// Everything the entry reads of the database, in one visit to it.
struct EntryReads {
  std::vector<backend::MessageRecord> messages;
  std::vector<backend::AgentInfo> agents;
  std::string planner_instructions;
  std::string memory_context;
  std::map<std::string, std::string, std::less<>> model_settings;
  long model_timeout_ms = kDefaultModelTimeoutMs;
};

EntryReads read_entry(db::Connection& c, int64_t conversation_id) {
  EntryReads r;
  // Failed loads answer the query without history or agents.
  if (auto messages = backend::load_messages(c, conversation_id)) r.messages = std::move(*messages);
  if (auto agents = backend::list_agents(c)) r.agents = std::move(*agents);
  r.planner_instructions =
      planner_instructions_or_default(backend::get_setting(c, backend::setting::kMasterPlannerInstructions));
  r.memory_context = backend::get_setting(c, backend::setting::kSystemMemoryContext);
  r.model_settings = read_model_settings(c);
  r.model_timeout_ms = model_timeout_ms_setting(c);
  return r;
}

}  // namespace

long model_timeout_ms_setting(db::Connection& conn) {
  const int64_t v = backend::get_setting_i64(conn, backend::setting::kModelTimeoutMs, kDefaultModelTimeoutMs);
  // Zero, negative values and values too large for long fall back to the default. The upper check
  // matters where long has 32 bits: 3000000000 would not fit there.
  return v > 0 && v <= std::numeric_limits<long>::max() ? static_cast<long>(v) : kDefaultModelTimeoutMs;
}

boost::asio::awaitable<std::string> process_user_query(db::Database db, llm::Client client, std::string query,
                                                       int64_t conversation_id, EngineOptions options) {
  // Being a local of the coroutine, this stays in place across every co_await below, which keeps
  // the references given to the steps valid. The model choices start out unset because the list
  // they need is only asked for next.
  EngineServices run_services{std::move(db), std::move(client), std::move(options), std::nullopt};
  // The database and the model server are asked at the same time.
  using namespace boost::asio::experimental::awaitable_operators;
  auto reading =
      db::run(run_services.db, [conversation_id](db::Connection& c) { return read_entry(c, conversation_id); });
  auto listing = installed_models(run_services);
  // The operator runs both at once and finishes when both have; if one throws, the other is
  // cancelled. The results come as a tuple in operand order: 0 is the database reads, 1 the model
  // list.
  auto both = std::move(reading) && std::move(listing);
  auto answers = co_await std::move(both);
  EntryReads reads = std::move(std::get<0>(answers));
  // Every model call of this query is bounded by the setting as it is now.
  run_services.client.reply_timeout_ms = reads.model_timeout_ms;
  // Has to be in place before resolve_engine_model below, since without it each choice reads the
  // setting and the list again.
  run_services.model_choices = ModelChoices{std::move(std::get<1>(answers)), std::move(reads.model_settings)};
  const EngineServices& services = run_services;

  MainLoopInput input;
  // The query is still needed here, so it is moved into the input only after the history is built;
  // moving it earlier would leave this call with a moved-from string.
  auto building = build_history(services, reads.messages, query);
  input.history = co_await std::move(building);
  input.agents = std::move(reads.agents);
  auto choice = resolve_engine_model(services, EngineModel::kPlanner, std::nullopt);
  input.planner.model = co_await std::move(choice);
  input.planner.instructions = std::move(reads.planner_instructions);
  input.memory_context = std::move(reads.memory_context);

  input.query = std::move(query);
  input.conversation_id = conversation_id;
  auto running = run_main_loop(services, std::move(input));
  co_return co_await std::move(running);
}

boost::asio::awaitable<QueryOutcome> run_query(db::Database db, llm::Client client, std::string query,
                                               int64_t conversation_id, EngineOptions options) {
  QueryOutcome outcome;
  // The outcome lives in this frame, which outlasts the query it awaits.
  auto told = std::move(options.on_run_opened);
  // The caller's own callback was moved out first, because this assignment replaces it. The
  // wrapper records the id and then passes it on, skipping a callback that was never set.
  options.on_run_opened = [&outcome, told = std::move(told)](int64_t id) {
    outcome.run_id = id;
    if (told) told(id);
  };
  auto answering =
      process_user_query(std::move(db), std::move(client), std::move(query), conversation_id, std::move(options));
  outcome.reply = co_await std::move(answering);
  co_return outcome;
}

QueryRunner default_query_runner() { return &run_query; }

std::string process_user_query_blocking(db::Database db, llm::Client client, std::string query, int64_t conversation_id,
                                        EngineOptions options) {
  boost::asio::io_context io;
  std::string answer;
  std::exception_ptr failure;
  boost::asio::co_spawn(
      io, process_user_query(std::move(db), std::move(client), std::move(query), conversation_id, std::move(options)),
      [&](std::exception_ptr e, std::string text) {
        // An exception from the coroutine arrives here as a pointer and is only stored; it is
        // rethrown on the calling thread once run() has returned. Capturing the locals by
        // reference works because run() blocks until this handler is done.
        failure = e;
        answer = std::move(text);
      });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return answer;
}

}  // namespace kestrune::engine
