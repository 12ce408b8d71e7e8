// The command-line shell end to end: the built program in a fresh folder,
// against the fake model server on 127.0.0.1:11434.
#include "db/connection.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestrune {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::TempDir;

// The same string has to appear as the first argument in the launch line that the info test
// checks.
std::string program() { return KESTRUNE_PROGRAM; }

// A status of -1 means that the program could not be run or left no exit code; in the first case
// err holds the error text instead of the program's own output.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the program to its end with the test's folder as working directory, which is where count()
// later looks for kestrune.db. Two runs with the same dir therefore share one database.
ProgramRun run_in(const TempDir& dir, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::ProcessSpec spec;
  spec.argv = {program()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir.path();
  spec.timeout = std::chrono::seconds(120);
  // Keep the runtime folder inside the test's folder.
  spec.env = {{"XDG_RUNTIME_DIR", (dir / "xdg").string()}, {"XDG_CACHE_HOME", (dir / "cache").string()}};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  std::filesystem::create_directories(dir / "xdg");
  // The XDG base directory specification requires the runtime folder to be accessible to its owner
  // only.
  std::filesystem::permissions(dir / "xdg", std::filesystem::perms::owner_all);
  auto r = platform::run_process(spec);
  if (!r) return {"", r.error().to_string(), -1};
  return {r->stdout_bytes, r->stderr_bytes, r->exit_code.value_or(-1)};
}

// Opens the database afresh after the program has ended and returns the first column of the first
// row. A failed open, a failed query and an empty result all give -1, which no test expects, so
// such a failure cannot pass for a count.
int64_t count(const TempDir& dir, const std::string& sql) {
  auto conn = db::Connection::open(dir / "kestrune.db");
  if (!conn) return -1;
  auto v = db::query_one(*conn, sql, [](const db::Row& r) { return r.i64_at(0); });
  return v && *v ? **v : -1;
}

class Shell : public ::testing::Test {
 protected:
  // Starts the model server before the program is run. A handler that returns nullopt passes the
  // request on to the default reply for its path, so the router gets a JSON route and other chat
  // requests get the sunny sentence.
  void SetUp() override {
    server.emplace(11434);
    server->set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3.2:1b", "qwen3:latest"}));
    // Router prompts ask for a route; everything else is the chat answer.
    server->on([](const testing::FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path == "/api/chat" && r.body.find("direct_chat") != std::string::npos) {
        return FakeReply::chat(
            R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"small talk"})");
      }
      return std::nullopt;
    });
    server->set_default("/api/chat", FakeReply::chat("It is sunny in the test."));
  }
  TempDir dir;
  // Optional so that it can be started in SetUp and replaced by a test that needs other handlers.
  std::optional<FakeModelServer> server;
};

TEST_F(Shell, InfoPrintsTheFreshCatalogue) {
  // Upper case and the extra words are deliberate: the command is matched without regard to case,
  // and what follows it changes only the launch line.
  ProgramRun r = run_in(dir, {"INFO", "ignored", "words"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("📍 Kestrune launched with args: [\"" + program() + "\", \"INFO\", \"ignored\", \"words\"]\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("🖥️ Entering CLI mode...\n"), std::string::npos);
  // The pieces span line breaks and trailing blanks, so they pin the layout as well as the words.
  // The repeated Vision Assistant is expected: names are not folded into one.
  for (const char* line :
       {"\n=================================\nTotal Agents: 15\nTotal Tools:  31\nRuntime Dir:  ",
        "Runtime:      native core tools\n\n🤖 AVAILABLE AGENTS\n--------------------\n", "● New Agent            | ",
        "🛠️  SYSTEM TOOLS & USAGE\n-----------------------\n", "⚙️  vision_analysis         \n",
        "   Safety Level: standard\n", "   Utilized By: Vision Assistant, Vision Assistant\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // An agent without tools has no tools line.
  auto pos = r.out.find("● New Agent");
  ASSERT_NE(pos, std::string::npos);
  // Four bytes from the start of the next line: one newline for the blank separator, then the
  // three UTF-8 bytes of the bullet that opens the next agent. A tools line would put other text
  // here.
  EXPECT_EQ(r.out.substr(r.out.find('\n', pos) + 1, 4), "\n●");
  // Even a plain info run creates the command line's conversation.
  EXPECT_EQ(count(dir, "SELECT COUNT(*) FROM conversations WHERE title = 'CLI Conversation'"), 1);
}

TEST_F(Shell, SmokeStoresTheChartReply) {
  ProgramRun r = run_in(dir, {"smoke"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("🧪 Running deterministic smoke test...\n"), std::string::npos);
  EXPECT_NE(r.out.find("✅ Smoke test stored a user message and chart response in conversation "), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(
      count(dir,
            "SELECT COUNT(*) FROM messages m JOIN conversations c ON c.id = m.conversation_id "
            "WHERE c.title = 'Smoke Test' AND m.role = 'user' AND m.content = 'Create a simple smoke test chart.'"),
      1);
  // The pattern has no blanks around the colon, so it matches only compactly written JSON.
  EXPECT_EQ(
      count(dir, "SELECT COUNT(*) FROM messages WHERE role = 'assistant' AND content LIKE '%\"chart_type\":\"bar\"%'"),
      1);
}

// The dynamic loader names every object it opens (LD_DEBUG=files): the command
// line never opens the window's libraries, and V8 only once a chart is drawn,
// from the chart module beside the program.
TEST_F(Shell, HeavyLibrariesLoadOnlyWhereTheyAreUsed) {
  // With this variable set, the glibc loader writes its trace to standard error, so the library
  // names are searched for in err.
  const std::vector<std::pair<std::string, std::string>> trace = {{"LD_DEBUG", "files"}};
  const char* window_libraries[] = {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3",
                                    "libsoup",       "libkestrune-window"};
  ProgramRun info = run_in(dir, {"info"}, trace);
  ASSERT_EQ(info.status, 0) << info.err;
  // Without a trace the checks for absent names below would pass while proving nothing.
  ASSERT_NE(info.err.find("file="), std::string::npos) << "no loader trace";
  for (const char* lib : window_libraries) EXPECT_EQ(info.err.find(lib), std::string::npos) << lib;
  for (const char* lib : {"libnode", "libpoppler", "libkestrune-charts", "libkestrune-pdf"}) {
    EXPECT_EQ(info.err.find(lib), std::string::npos) << lib;
  }

  ProgramRun smoke = run_in(dir, {"smoke"}, trace);
  ASSERT_EQ(smoke.status, 0) << smoke.err;
  EXPECT_NE(smoke.out.find("✅ Smoke test stored"), std::string::npos) << smoke.out;
  // The position of the first mention is the starting point for the next two searches, so libnode
  // has to be named after the chart module. The loader's "dynamically loaded" marks an object
  // opened at run time, as opposed to one needed at program start.
  const auto charts = smoke.err.find("libkestrune-charts.so");
  ASSERT_NE(charts, std::string::npos);
  EXPECT_NE(smoke.err.find("dynamically loaded", charts), std::string::npos);
  EXPECT_NE(smoke.err.find("libnode.so", charts), std::string::npos);
  for (const char* lib : window_libraries) EXPECT_EQ(smoke.err.find(lib), std::string::npos) << lib;
}

TEST_F(Shell, QueriesRunThroughTheEngineAndReuseTheConversation) {
  // The words arrive as separate arguments; the program joins them with single blanks into one
  // query.
  ProgramRun first = run_in(dir, {"What", "is", "the", "weather", "like"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("🚀 CLI Query: What is the weather like\n"), std::string::npos);
  EXPECT_NE(first.out.find("\n✅ FINAL RESULT:\n{\"status\":\"completed\""), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("It is sunny in the test."), std::string::npos) << first.out;
  // A new process in the same folder: the conversation must be found again in the database, giving
  // one conversation with two completed runs.
  ProgramRun second = run_in(dir, {"and", "tomorrow?"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(count(dir, "SELECT COUNT(*) FROM conversations WHERE title = 'CLI Conversation'"), 1);
  EXPECT_EQ(count(dir,
                  "SELECT COUNT(*) FROM execution_runs r JOIN conversations c ON c.id = r.conversation_id "
                  "WHERE c.title = 'CLI Conversation' AND r.status = 'completed'"),
            2);
  // A lower bound, since one query may ask the model more than once, for the route and for the
  // answer.
  EXPECT_GE(server->count("/api/chat"), 2u);
}

TEST_F(Shell, PlannedQueryCallsAToolThroughTheEngine) {
  // Scripted by what each prompt asks for; the step agent asks for the chart
  // tool once and then answers.
  auto turns = std::make_shared<std::atomic<int>>(0);
  // The fixture's handler would answer the router with direct_chat and no plan would be made, so a
  // new server with its own script takes over the port.
  server.reset();
  server.emplace(11434);
  server->set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3.2:1b", "qwen3:latest"}));
  // Phrases in the prompt choose the reply, and the first match wins, so the order of the tests
  // matters for a prompt holding several of them. The route multi_step leads to a plan with one
  // task, the step agent carries it out with the charting tool, and the closing message is what
  // the user sees.
  server->on([turns](const testing::FakeRequest& r) -> std::optional<FakeReply> {
    const std::string& b = r.body;
    if (b.find("TRUTH CONTRACT") != std::string::npos) {
      // The old value is compared: the first step prompt sees 0 and gets the tool call, the next
      // sees 1 and gets the summary with a null tool, which ends the step. The counter thus
      // reaches at least 2 if the tool's result went back to the model.
      if ((*turns)++ == 0) {
        return FakeReply::chat(
            R"({"observation":"","intent":"chart","tool":"charting","input":{"chart_type":"bar","title":"Fruit","labels":["apples","pears"],"data":[3,5]}})");
      }
      return FakeReply::chat(R"({"tool": null, "summary": "The fruit chart is ready."})");
    }
    if (b.find("Synthesize a professional, 1-sentence summary") != std::string::npos) {
      return FakeReply::chat("A bar chart of fruit was made.");
    }
    if (b.find("CONVERSATIONAL ALIGNMENT") != std::string::npos) {
      return FakeReply::chat(R"({"message": "Here is your fruit chart."})");
    }
    if (b.find("COORDINATION PROTOCOL") != std::string::npos) {
      return FakeReply::chat(R"([{"domain": "chat", "task": "draw a bar chart of apples 3 and pears 5"}])");
    }
    if (b.find("direct_chat") != std::string::npos) {
      return FakeReply::chat(
          R"({"route":"multi_step","domain":"chat","personality_mode":"orchestrator","reason":"needs a tool"})");
    }
    return std::nullopt;
  });
  server->set_default("/api/chat", FakeReply::chat("Chat Assistant"));

  ProgramRun r = run_in(dir, {"plan", "and", "draw", "a", "bar", "chart", "of", "apples", "3", "and", "pears", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n✅ FINAL RESULT:\n{\"status\":"), std::string::npos) << r.out;
  // The model calls, the plan and the tool call belong to a single run.
  EXPECT_EQ(count(dir, "SELECT COUNT(*) FROM execution_runs WHERE status = 'completed'"), 1) << r.out;
  EXPECT_NE(r.out.find("🛠️ EXECUTING TOOL: charting with expanded input: {\"chart_type\":\"bar\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Here is your fruit chart."), std::string::npos) << r.out;
  EXPECT_GE(turns->load(), 2);
}

TEST_F(Shell, UnopenableDatabaseIsReportedOnStandardErrorWithStatusZero) {
  std::filesystem::create_directories(dir / "kestrune.db");  // a folder where the file should be
  ProgramRun r = run_in(dir, {"info"});
  // Exit status 0 does not mean success here; a caller has to look at standard error to notice the
  // failure.
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 tests for a prefix: the message must be the first thing on standard
  // error.
  EXPECT_EQ(r.err.rfind("Error: failed to connect to SQLite database: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("Total Agents"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
