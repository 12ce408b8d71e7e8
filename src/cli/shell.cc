/*
 * Runs one command line from start to finish: run_shell_blocking starts the run_shell coroutine on
 * its own one-thread pool and waits for its Status. run_shell opens the database, looks up the
 * shared conversation, and then chooses by the first argument between printing the configuration,
 * the smoke test and an engine query. Database calls go through db::run, so each awaits its result
 * before the next step begins. A failure to open the database or in the smoke test ends the
 * coroutine early with that error.
 */
#include "cli/shell.h"

#include "backend/agents_tools.h"
#include "backend/conversations.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "engine/engine_entry.h"
#include "llm/client.h"
#include "platform/python_env.h"
#include "startup/app_init.h"
#include "tools/desktop/desktop_module.h"
#include "tools/python/python_tool.h"
#include "tools/runtime/execute_tool.h"

#include "core/offload.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <map>

namespace kestrune::cli {

namespace {

// Also the lookup key for the stored conversation: with a changed title, the next run no longer
// finds the old conversation and creates another.
constexpr std::string_view kConversationTitle = "CLI Conversation";

// Writes by length, so a zero byte does not cut the text short, and flushes at once so that
// progress lines appear before a long await even when the output is a pipe.
void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Left-aligned in a column of `width` characters (code points); longer texts stay whole.
std::string pad_right(const std::string& text, size_t width) {
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
  // once: "café" is 5 bytes but 4 characters, and a width of 20 adds 16 spaces.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars >= width ? text : text + std::string(width - chars, ' ');
}

// Returns the first conversation whose title matches exactly, or the id of a new one; 0 means that
// there is none.
int64_t find_or_create_conversation(db::Connection& c) {
  if (auto list = backend::list_conversations(c)) {
    for (const auto& conv : *list) {
      if (conv.title == kConversationTitle) return conv.id;
    }
  }
  // A failed creation is not fatal: queries then run without a stored conversation.
  auto id = backend::create_conversation(c, kConversationTitle);
  return id ? *id : 0;
}

// Builds the whole text in memory without touching the database. Agents must come before tools,
// because the agent loop collects the usage that the tool loop prints.
std::string configuration_text(const std::vector<backend::AgentInfo>& agents,
                               const std::vector<backend::ToolRecord>& tools) {
  std::string s;
  s += "\n🚀 KESTRUNE AGENT SYSTEM CONFIGURATION\n";
  s += std::string(33, '=') + "\n";
  s += fmt::format("Total Agents: {}\n", agents.size());
  s += fmt::format("Total Tools:  {}\n", tools.size());
  s += fmt::format("Runtime Dir:  {}\n", platform::runtime_dir_path().string());
  s += "Runtime:      native core tools\n";
  s += "\n🤖 AVAILABLE AGENTS\n" + std::string(20, '-') + "\n";
  // Tool name to the agents that list it, the reverse of each agent's own tool list; the names
  // stay in agent order.
  std::map<std::string, std::vector<std::string>> usage;
  for (const auto& a : agents) {
    s += fmt::format("● {} | {}\n", pad_right(a.name, 20), a.description);
    if (!a.tools.empty()) {
      std::string names;
      for (const auto& t : a.tools) names += (names.empty() ? "" : ", ") + t;
      s += "  └── Equipped Tools: " + names + "\n";
    }
    s += "\n";
    for (const auto& t : a.tools) usage[t].push_back(a.name);
  }
  s += "🛠️  SYSTEM TOOLS & USAGE\n" + std::string(23, '-') + "\n";
  for (const auto& t : tools) {
    s += "⚙️  " + pad_right(t.name, 24) + "\n";
    s += fmt::format("   Description: {}\n", t.description);
    s += fmt::format("   Safety Level: {}\n", t.safety_level);
    // The path line appears only for a tool that resolves to a script path.
    if (auto path = tools::resolve_tool_script_path(t)) s += fmt::format("   Runtime Path: {}\n", path->string());
    auto users = usage.find(t.name);
    // Reached when no agent lists the tool.
    if (users == usage.end() || users->second.empty()) {
      s += "   Utilized By: (Infrastructure / Internal)\n";
    } else {
      std::string names;
      for (const auto& n : users->second) names += (names.empty() ? "" : ", ") + n;
      s += "   Utilized By: " + names + "\n";
    }
    s += "\n";
  }
  return s;
}

// Checks storage and tool execution together without asking a model: it stores a fixed user
// message, runs the charting tool on fixed data and stores the tool's answer as the reply. Each
// run creates its own conversation. The steps are not one transaction, so a failure in the tool
// leaves the user message stored.
boost::asio::awaitable<Status> smoke_test(db::Database db) {
  out("🧪 Running deterministic smoke test...\n");
  auto conv = co_await db::run(db, [](db::Connection& c) { return backend::create_conversation(c, "Smoke Test"); });
  if (!conv) co_return conv.error();
  const int64_t conversation_id = *conv;
  auto store = [conversation_id](db::Connection& c) {
    return backend::add_message(c, conversation_id, "user", "Create a simple smoke test chart.", false);
  };
  auto stored = co_await db::run(db, std::move(store));
  if (!stored) co_return stored.error();
  auto tools = co_await db::run(db, [](db::Connection& c) { return backend::list_tools(c); });
  if (!tools) co_return tools.error();
  // Points into the list held by `tools`, which lives in the coroutine frame until the end, so the
  // pointer stays valid across the awaits below.
  const backend::ToolRecord* charting = nullptr;
  for (const auto& t : *tools) {
    if (t.name == "charting") {
      charting = &t;
      break;
    }
  }
  if (!charting) co_return Error("charting tool not found in database");
  tools::Json request = tools::Json::object();
  request["chart_type"] = "bar";
  request["title"] = "Smoke Test";
  request["labels"] = tools::Json::array({"runtime", "db", "tool"});
  request["data"] = tools::Json::array({1, 1, 1});
  tools::Json input = tools::Json::object();
  // The chart request is nested one level down, under the key "input", instead of being the
  // argument object itself.
  input["input"] = request;
  tools::ToolContext context;
  context.timeout_ms = co_await db::run(db, [](db::Connection& c) { return tools::tool_timeout_ms_setting(c); });
  // The awaitable is made in its own statement: g++ 12 destroys temporaries of
  // a co_await expression twice.
  auto run_tool = tools::execute_tool(*charting, std::move(input), std::move(context));
  tools::ToolResult result = co_await std::move(run_tool);
  if (!result) co_return Error(result.error().message());
  const std::string answer = *result;
  auto store_reply = [conversation_id, answer](db::Connection& c) {
    return backend::add_message(c, conversation_id, "assistant", answer, false);
  };
  auto reply = co_await db::run(db, std::move(store_reply));
  if (!reply) co_return reply.error();
  out(fmt::format("✅ Smoke test stored a user message and chart response in conversation {}.\n", conversation_id));
  co_return ok();
}

}  // namespace

ShellOptions default_shell_options() {
  ShellOptions o;
  o.init = db::app_init_options();
  // Only stores the factory; the client is built when run_shell calls it, after the database has
  // opened.
  o.make_client = [] { return llm::create_llm_client(); };
  return o;
}

// Takes its arguments by value so that the coroutine frame owns them: the references to `options`
// and `args` used across awaits stay valid until it ends.
boost::asio::awaitable<Status> run_shell(std::vector<std::string> args, ShellOptions options) {
  auto open = [&options](const std::atomic<bool>&) { return db::init_database(options.init); };
  // Opening the database blocks, so it runs on the offload pool; the job captures `options` by
  // reference, which holds because this coroutine waits for it.
  auto opened = co_await offload(open);
  if (!opened) co_return opened.error();
  db::Database db = *opened;
  tools::install_desktop_layer_on_first_use(db);
  // An empty factory falls back to the default client.
  std::shared_ptr<llm::Client> client = options.make_client ? options.make_client() : llm::create_llm_client();
  // Runs before the command is chosen, so "info" and "smoke" also create the conversation if it
  // does not exist yet.
  const int64_t conversation_id =
      co_await db::run(db, [](db::Connection& c) { return find_or_create_conversation(c); });

  // Only this copy is lowercased, so "INFO" works while a query keeps its spelling. The match is
  // on the first argument alone: further words after "info" or "smoke" are ignored.
  const std::string first = args.size() > 1 ? kestrune::unicode_lower(args[1]) : std::string();
  if (first == "info" || first == "--info") {
    auto agents = co_await db::run(db, [](db::Connection& c) { return backend::list_agents(c); });
    auto tools_list = co_await db::run(db, [](db::Connection& c) { return backend::list_tools(c); });
    // A failed load prints as an empty list: the configuration print never fails.
    out(configuration_text(agents ? *agents : std::vector<backend::AgentInfo>{},
                           tools_list ? *tools_list : std::vector<backend::ToolRecord>{}));
    co_return ok();
  }
  if (first == "smoke") {
    auto smoke = smoke_test(db);
    co_return co_await std::move(smoke);
  }

  std::string query;
  // Starts at 1 to leave out the program path: {"prog", "Draw", "a", "chart"} becomes "Draw a
  // chart".
  for (size_t i = 1; i < args.size(); ++i) query += (i > 1 ? " " : "") + args[i];
  out(fmt::format("🚀 CLI Query: {}\n", query));
  auto answer = engine::process_user_query(db, *client, query, conversation_id, options.engine);
  const std::string final_text = co_await std::move(answer);
  out(fmt::format("\n✅ FINAL RESULT:\n{}\n", final_text));
  co_return ok();
}

Status run_shell_blocking(const std::vector<std::string>& args, ShellOptions options) {
  // One thread: the shell's executor runs one step at a time, as the window's
  // does; blocking work goes to the offload pool. (A default pool starts two
  // threads per core, whose start and stop cost the short commands more than
  // their work.)
  boost::asio::thread_pool runtime(1);
  auto shell = run_shell(args, std::move(options));
  auto done = boost::asio::co_spawn(runtime, std::move(shell), boost::asio::use_future);
  // Blocks the calling thread until the coroutine ends, and rethrows here an exception that
  // escaped it.
  Status st = done.get();
  runtime.join();
  return st;
}

}  // namespace kestrune::cli
