/*
 * Sends hand-made tool records through execute_tool and checks which implementation answers, what
 * input it receives and what a time-out leaves behind. Web tools talk to a local server, desktop
 * tools are fakes put into shared slots, and Python tools are scripts written to a private runtime
 * folder. Tests that fill the slots empty them again before their assertions, because a failed
 * assertion leaves the test early and the next one would find the fake. The time-out tests compare
 * real elapsed time, so their waits and limits belong together.
 */
#include "tools/runtime/execute_tool.h"

#include "backend/settings.h"

#include "fixtures/temp_dir.h"
#include "platform/python_env.h"
#include "tools/python/python_tool.h"
#include "tools/runtime/desktop_seam.h"
#include "tools/web/web_fixture.h"

#include "core/offload.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <signal.h>

namespace kestrune::tools {
namespace {

using backend::ToolRecord;
using testing::run_coroutine;

// The record carries no code, so a Python row can run only what lies in the runtime folder or at
// its script path.
ToolRecord tool_row(std::string name, std::string language, std::optional<std::string> script_path = std::nullopt) {
  ToolRecord t;
  t.name = std::move(name);
  t.language = std::move(language);
  t.script_path = std::move(script_path);
  return t;
}

const std::string kNative(backend::native_tool_language);

// Blocks until the coroutine has finished, so the references passed on stay valid for the whole
// call.
ToolResult run(const ToolRecord& tool, const Json& args, ToolContext context = {}) {
  return run_coroutine(execute_tool(tool, args, context));
}

// Python tools run with Debian's interpreter and a private runtime folder.
class PythonToolTest : public ::testing::Test {
 protected:
  // The old values are read before they are overwritten. The folder is created last because its
  // path depends on XDG_RUNTIME_DIR; made earlier, it would land in the user's real runtime
  // directory.
  void SetUp() override {
    saved_python_ = getenv_or_none("KESTRUNE_PYTHON");
    saved_runtime_ = getenv_or_none("XDG_RUNTIME_DIR");
    ::setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    std::filesystem::create_directories(platform::runtime_dir_path());
  }
  void TearDown() override {
    restore("KESTRUNE_PYTHON", saved_python_);
    restore("XDG_RUNTIME_DIR", saved_runtime_);
  }
  // Keeps "not set" apart from "set to nothing", so that restore can remove a variable that was
  // not there before.
  static std::optional<std::string> getenv_or_none(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Stages a script as the runtime folder would hold it.
  ToolRecord staged(const std::string& name, const std::string& code) {
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before a test runs it.
    std::ofstream(platform::runtime_dir_path() / (name + ".py")) << code;
    return tool_row(name, "python");
  }

  testing::TempDir dir_;
  std::optional<std::string> saved_python_, saved_runtime_;
};

TEST(ExecuteTool, NameBeforeLanguage) {
  testing::WebFixture web([](httplib::Server& s) {
    s.Get("/html/", [](const httplib::Request&, httplib::Response& res) { res.set_content("none", "text/html"); });
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>T</title><p>body</p>", "text/html");
    });
  });
  ToolContext ctx;
  // Sends the search to the local server, whose page holds no results. The expected message
  // therefore proves that the native search ran.
  ctx.web.search_url = web.url("/html/");

  // A python row named web_search is still the native search; no script runs.
  auto search = run(tool_row("web_search", "python", "/nonexistent/script.py"), Json{{"query", "cats"}}, ctx);
  ASSERT_TRUE(search) << search.error().message();
  EXPECT_EQ(*search, "No search results found for 'cats'.");

  auto browse = run(tool_row("web_browse", kNative), Json{{"url", web.url("/page")}}, ctx);
  // The language "anything" is not a known one, yet the call works: for this name the language is
  // not looked at. Both browse names must give the same text for the same page.
  auto stealth = run(tool_row("stealth_browse", "anything"), Json{{"url", web.url("/page")}}, ctx);
  ASSERT_TRUE(browse);
  EXPECT_EQ(*browse, *stealth);

  struct Case {
    ToolRecord tool;
    ToolRuntimeError want;
  };
  // Names and languages are compared with their case, so "Web_Search" is no built-in tool and
  // "Python" is no known language. The last two names belong to desktop tools: with nothing in
  // their slots they fail like an unknown native tool.
  const Case cases[] = {
      {tool_row("Web_Search", kNative), ToolRuntimeError::native_not_implemented("Web_Search")},
      {tool_row("weather", kNative), ToolRuntimeError::native_not_implemented("weather")},
      {tool_row("weather", "Python"), ToolRuntimeError::unsupported_language("Python")},
      {tool_row("weather", ""), ToolRuntimeError::unsupported_language("")},
      {tool_row("os_tool", kNative), ToolRuntimeError::native_not_implemented("os_tool")},
      {tool_row("vision_analysis", kNative), ToolRuntimeError::native_not_implemented("vision_analysis")},
  };
  for (const auto& c : cases) {
    auto r = run(c.tool, Json::object());
    ASSERT_FALSE(r) << c.tool.name;
    EXPECT_EQ(r.error(), c.want) << c.tool.name << " / " << c.tool.language;
  }
}

TEST(ExecuteTool, CalledFromAnotherCoroutineWithTheDefaultContext) {
  // The record and the arguments live in this coroutine's frame, which lasts until the awaited
  // call has finished. The default context is used, and the missing URL makes the call fail before
  // any network traffic.
  auto caller = []() -> boost::asio::awaitable<ToolResult> {
    ToolRecord tool = tool_row("http_request", kNative);
    Json args = Json::object();
    args["method"] = "GET";
    co_return co_await execute_tool(tool, args);
  };
  auto r = run_coroutine(caller());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ToolRuntimeError::execution_failed("http_request", "Missing URL for HTTP request."));
}

TEST(ExecuteTool, DesktopSlotsGetTheArgumentsAsTheyCame) {
  Json seen;
  DesktopTools tools;
  // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's frame. The
  // object and the variable it refers to must both outlive the call.
  tools.os_tool = [&seen](Json args, DesktopCall) -> boost::asio::awaitable<ToolResult> {
    seen = args;
    co_return std::string(R"({"ok":true})");
  };
  install_desktop_tools(tools);
  auto r = run(tool_row("os_tool", kNative), Json{{"input", R"({"action":"click"})"}});
  // Emptied before the assertions: a failed one returns at once and would leave a tool behind that
  // refers to a dead local variable.
  install_desktop_tools({});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"({"ok":true})");
  // The inner JSON text is still a string, quotes escaped. Nothing has parsed it on the way to the
  // slot.
  EXPECT_EQ(compact_json(seen), R"({"input":"{\"action\":\"click\"}"})");
  // Only the native language reaches the desktop slots.
  EXPECT_EQ(run(tool_row("os_tool", "python"), Json::object()).error().kind(),
            ToolRuntimeError::Kind::MissingExecutable);
}

TEST(ExecuteTool, ChartingChecksTheRequest) {
  auto ok = run(tool_row("charting", kNative),
                Json{{"input", Json{{"data", {1, 2}}, {"labels", {"a", "b"}}, {"title", "T"}, {"chart_type", "bar"}}}});
  ASSERT_TRUE(ok) << ok.error().message();
  // The whole numbers come back as 1.0 and 2.0, since the data is held as floating point, and the
  // keys have an order of their own, whatever the order of the request.
  EXPECT_EQ(*ok, R"({"chart_type":"bar","title":"T","labels":["a","b"],"data":[1.0,2.0]})");
  auto bad = run(tool_row("charting", kNative), Json{{"input", "not a chart"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ToolRuntimeError::Kind::InvalidChartRequest);
}

TEST(ExecuteTool, TimeOutBoundsANativeTool) {
  testing::WebFixture web([](httplib::Server& s) {
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // The page takes 4000 ms and the tool may take 200. An elapsed time below 2500 ms is
      // possible only if the transfer was given up.
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      res.set_content("late", "text/plain");
    });
  });
  ToolContext ctx;
  ctx.timeout_ms = 200;
  auto start = std::chrono::steady_clock::now();
  auto r = run(tool_row("web_extract", kNative), Json{{"url", web.url("/slow")}}, ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ToolRuntimeError::timed_out("web_extract", 200));
  // The transfer is abandoned at curl's next progress call (about a second),
  // long before the page would have come.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

// The time-out's word is final only for work that did not finish: a tool
// that completed while being cancelled is reported with its result.
TEST(ExecuteTool, WorkThatFinishedDespiteTheTimeOutIsNotATimeOut) {
  DesktopTools tools;
  tools.os_tool = [](Json, DesktopCall) -> boost::asio::awaitable<ToolResult> {
    // The cancel comes after 50 ms, but the job ignores the flag and returns its text at 300 ms.
    // That text is the result, though it came 250 ms late.
    auto job = [](const std::atomic<bool>&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // deaf to the cancel
      return std::string("written");
    };
    co_return co_await offload(std::move(job));
  };
  install_desktop_tools(tools);
  ToolContext ctx;
  ctx.timeout_ms = 50;
  auto r = run(tool_row("os_tool", kNative), Json::object(), ctx);
  install_desktop_tools({});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "written");
}

// The tool time-out bounds the tool's work, not the operator's reading: time
// marked as a wait for the operator does not count, time after it does.
TEST(ExecuteTool, TheOperatorsWaitDoesNotCountAgainstTheTimeOut) {
  std::string domain_seen;
  DesktopTools tools;
  tools.os_tool = [&domain_seen](Json args, DesktopCall call) -> boost::asio::awaitable<ToolResult> {
    domain_seen = call.domain;
    const int work_after_ms = args.value("work_after_ms", 0);
    // The job runs on another thread, so it takes its own copy of the wait handle and the number
    // instead of referring to the coroutine's variables.
    auto job = [wait = call.operator_wait, work_after_ms](const std::atomic<bool>& cancel) {
      // The 600 ms between begin and end are three times the limit of 200 ms, so the first call
      // can succeed only if they are left out of the count.
      wait->begin();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the operator reads
      wait->end();
      // Looks at the flag every 10 ms, so a cancel is noticed quickly. For 2000 ms of work the
      // loop has 200 steps, far more than the limit lets it finish.
      for (int i = 0; i < work_after_ms / 10 && !cancel.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // An empty optional means "stopped early", which no finished text can be confused with.
      return cancel.load() ? std::optional<std::string>() : std::optional<std::string>("done");
    };
    auto out = co_await offload(std::move(job));
    // The caller does not see this error: work that stopped because of the time-out is reported as
    // timed out, as the last assertion checks.
    if (!out) co_return ToolRuntimeError::execution_failed("os_tool", "cancelled");
    co_return *out;
  };
  install_desktop_tools(tools);
  ToolContext ctx;
  ctx.timeout_ms = 200;
  ctx.domain = "computer";
  auto waited = run(tool_row("os_tool", kNative), Json::object(), ctx);
  auto worked_too_long = run(tool_row("os_tool", kNative), Json{{"work_after_ms", 2000}}, ctx);
  install_desktop_tools({});
  ASSERT_TRUE(waited) << waited.error().message();
  EXPECT_EQ(*waited, "done");
  EXPECT_EQ(domain_seen, "computer");
  ASSERT_FALSE(worked_too_long);
  EXPECT_EQ(worked_too_long.error(), ToolRuntimeError::timed_out("os_tool", 200));
}

// 58 MB of report text with a short tool time-out: the writer works off the
// calling thread (its timers keep ticking), is cancelled at the time-out, and
// leaves no file, finished or partial.
TEST(ExecuteTool, AHugeReportIsCancelledAtTheTimeOutAndLeavesNoFile) {
  // Many short paragraphs, and one paragraph without a line break at all.
  for (const std::string line : {"Owls hunt at night and sleep by day; their hearing finds prey under snow.\n",
                                 "Owls hunt at night and sleep by day; their hearing finds prey under snow. "}) {
    SCOPED_TRACE(line.back() == '\n' ? "lines" : "one paragraph");
    testing::TempDir dir;
    // The report goes to a folder relative to the working directory. Without the change of
    // directory the check for leftovers would look in the wrong place.
    testing::ScopedCwd cwd(dir.path());
    std::string text;
    // The loop may run past 58 MB by less than one line, so room for one more line keeps the
    // string from being moved while it grows.
    text.reserve((size_t{58} << 20) + line.size());
    while (text.size() < (size_t{58} << 20)) text += line;
    Json args = Json::object();
    args["format"] = "pdf";
    // Moved, not copied, to avoid holding the large text twice.
    args["content"] = std::move(text);
    ToolContext ctx;
    ctx.timeout_ms = 300;

    boost::asio::io_context io;
    std::optional<ToolResult> result;
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          // The temporary record lives until the whole awaited expression is done, so the tool may
          // refer to it throughout.
          result.emplace(co_await execute_tool(tool_row("document_writer", kNative), std::move(args), ctx));
        },
        boost::asio::detached);
    // This second coroutine shares the single thread that runs the context. It can count only
    // while that thread is free, and it ends once the result is there, which lets io.run() return.
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          boost::asio::steady_timer tick(io);
          while (!result) {
            tick.expires_after(std::chrono::milliseconds(10));
            co_await tick.async_wait(boost::asio::use_awaitable);
            ++ticks;
          }
        },
        boost::asio::detached);
    io.run();
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), ToolRuntimeError::timed_out("document_writer", 300));
    EXPECT_LT(took, std::chrono::seconds(15));
    // A tick every 10 ms makes about 30 within the 300 ms limit; half of that leaves room for a
    // busy machine. A writer that held the thread would leave the count near zero.
    EXPECT_GE(ticks, 15);  // the thread that awaited the tool was free the whole time
    std::vector<std::string> left;
    std::error_code ec;
    // The export folder may not exist at all. With the error code the iterator is then simply at
    // its end instead of throwing, and the list stays empty.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "assets" / "exports", ec)) {
      left.push_back(e.path().filename());
    }
    // The message is built only when the assertion fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

TEST(ToolTimeoutSetting, PositiveIntegersOnly) {
  auto conn = db::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      conn->exec("CREATE TABLE settings (id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, value TEXT, "
                 "updated_at TEXT)"));
  // No row has been stored yet, so this is the default. The rejected values below must lead back
  // to the same number.
  EXPECT_EQ(tool_timeout_ms_setting(*conn), 45000u);
  struct Case {
    const char* stored;
    uint64_t want;
  };
  // Zero, a negative number and a word do not count as a limit and give 45000; they neither fail
  // nor switch the time-out off.
  for (const Case& c : {Case{"1200", 1200}, Case{"0", 45000}, Case{"-5", 45000}, Case{"abc", 45000}}) {
    ASSERT_TRUE(backend::set_setting(*conn, "tool_timeout_ms", c.stored));
    EXPECT_EQ(tool_timeout_ms_setting(*conn), c.want) << c.stored;
  }
}

// Writes the argument without a line break of its own, so the tool's result is exactly the text
// that was passed in.
const char* kEcho = "import sys\nsys.stdout.write(sys.argv[1])\n";

TEST_F(PythonToolTest, InputTextRules) {
  auto tool = staged("echo_input", kEcho);
  struct Case {
    Json args;
    std::string want;
  };
  // "input" wins over "args", and "url" over "query". An object with a single entry under another
  // name gives that entry's value, and anything else is passed whole as compact JSON:
  // {"b":1,"query":"q"} gives q, but {"b":1,"c":2} stays an object. Strings are normally passed
  // bare; under "args" the value is written as JSON, so "text" keeps its quotes.
  const Case cases[] = {
      {Json{{"args", "text"}}, "\"text\""},
      {Json{{"input", "bare text"}, {"args", 1}}, "bare text"},
      {Json{{"input", Json{{"a", 1}}}}, R"({"a":1})"},
      {Json{{"anything", "only entry"}}, "only entry"},
      {Json{{"anything", Json::array({1})}}, "[1]"},
      {Json{{"b", 1}, {"query", "q"}}, "q"},
      {Json{{"url", "http://u"}, {"query", "q"}}, "http://u"},
      {Json{{"b", 1}, {"c", 2}}, R"({"b":1,"c":2})"},
      {Json::object(), "{}"},
      {Json("a string"), "\"a string\""},
      {Json(7), "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(python_tool_input(c.args), c.want) << c.args.dump();
  }
  auto r = run(tool, Json{{"input", "héllo \"world\"; $(rm -rf /)"}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "héllo \"world\"; $(rm -rf /)");  // one argument, no shell
}

TEST_F(PythonToolTest, OutputAndErrors) {
  auto noisy = staged("noisy", "import sys\nprint('out')\nsys.stderr.write('warn\\n')\n");
  auto r = run(noisy, Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "out\n");  // not trimmed; standard error dropped

  auto failing = staged("failing", "import sys\nsys.stderr.write('bad thing\\n')\nsys.exit(1)\n");
  auto f = run(failing, Json::object());
  ASSERT_FALSE(f);
  // The line break after the message is trimmed here, while the output of a successful run above
  // is kept as it is.
  EXPECT_EQ(f.error(), ToolRuntimeError::execution_failed("failing", "bad thing"));

  auto both = staged("both", "import sys\nprint('partial')\nsys.stderr.write('trace')\nsys.exit(3)\n");
  // On failure both streams are reported: standard output first, then a blank line, then standard
  // error.
  EXPECT_EQ(run(both, Json::object()).error().details(), "partial\n\ntrace");

  EXPECT_EQ(run(tool_row("not_staged", "python"), Json::object()).error(),
            ToolRuntimeError::missing_executable("not_staged"));
}

TEST_F(PythonToolTest, ScriptPathWhenNotStaged) {
  // The script lies outside the runtime folder and nothing is staged under this name, so only the
  // record's path can lead to it.
  dir_.write("scripts/from_path.py", kEcho);
  auto tool = tool_row("from_path", "python", (dir_ / "scripts/from_path.py").string());
  auto r = run(tool, Json{{"query", "q"}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "q");
}

TEST_F(PythonToolTest, ToolNamesStayInsideTheRuntimeFolder) {
  // A file beside the runtime folder, named so that "../outside" would reach it.
  std::ofstream(platform::runtime_dir_path().parent_path() / "outside.py") << kEcho;
  // The file exists and would run, so the error can only come from refusing the name.
  EXPECT_EQ(run(tool_row("../outside", "python"), Json{{"input", "x"}}).error(),
            ToolRuntimeError::missing_executable("../outside"));
}

TEST_F(PythonToolTest, TimeOutKillsTheScript) {
  auto pid_file = dir_ / "pid";
  // The {:?} format writes the path quoted and escaped, which Python reads as a string literal.
  // The file is closed as soon as the write expression ends, so the process id is on disk before
  // the long sleep begins.
  auto sleeper = staged("sleeper", fmt::format("import os, time\nopen({:?}, 'w').write(str(os.getpid()))\n"
                                               "time.sleep(30)\n",
                                               pid_file.string()));
  ToolContext ctx;
  // Has to be long enough for the interpreter to start and write its process id, or there is
  // nothing to read below.
  ctx.timeout_ms = 500;
  auto start = std::chrono::steady_clock::now();
  auto r = run(sleeper, Json::object(), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ToolRuntimeError::timed_out("sleeper", 500));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  pid_t pid = std::stoi(dir_.read("pid"));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that has
    // not been waited for still exists, so this also checks that it is reaped; 100 tries of 20 ms
    // allow about two seconds.
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST_F(PythonToolTest, NoInterpreter) {
  auto tool = staged("needs_python", kEcho);
  const char* path = std::getenv("PATH");
  // Copied at once, because the pointer from getenv may no longer be valid after PATH is set.
  std::string saved_path = path ? path : "";
  ::setenv("KESTRUNE_PYTHON", "   ", 1);
  ::setenv("PATH", dir_.path().c_str(), 1);
  // A KESTRUNE_PYTHON made up of blanks counts as not set, and PATH names a folder without an
  // interpreter, so the search finds nothing. PATH is put back before the assertions; the fixture
  // restores the other variable.
  auto r = run(tool, Json::object());
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().message(),
      "Python runtime unavailable: No working Python interpreter found. Set KESTRUNE_PYTHON or install Python 3.");
}

}  // namespace
}  // namespace kestrune::tools
