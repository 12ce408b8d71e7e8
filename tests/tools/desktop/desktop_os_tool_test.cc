// os_tool actions that need no display: argument errors, waits, files, the
// script runner's rule, and the refusals that come before any desktop work.
#include "tools/desktop/desktop_tools.h"

#include "fixtures/temp_dir.h"
#include "platform/desktop_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune::tools {
namespace {

using Json = nlohmann::ordered_json;

using testing::run_sync;

// Gives each test its own folder tree, settings database and context. The supervision mode starts
// as trusted_auto_run so that acting tools are not turned away by the mode, and a test that wants
// a refusal changes the setting itself.
class OsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    db.emplace(testing::settings_database({{"computer_supervision_mode", "trusted_auto_run"}}));
    // The context holds a bare pointer into the optional, so `db` must be filled first and not be
    // emplaced again while `ctx` is in use.
    ctx.db = &*db;
    ctx.working_dir = tmp.path() / "work";
    ctx.home_dir = tmp.path() / "home";
    ctx.runtime_dir = tmp.path() / "runtime";
    std::filesystem::create_directories(ctx.working_dir);
    // Documents must exist because the file search counts it as a second root next to the working
    // folder.
    std::filesystem::create_directories(ctx.home_dir / "Documents");
  }
  void setting(const std::string& k, const std::string& v) {
    // A fatal assertion leaves just the lambda it stands in: if the write fails, the test is
    // marked failed but the caller carries on.
    db->call([&](db::Connection& c) { ASSERT_TRUE(backend::set_setting(c, k, v)); });
  }
  ToolResult os(const Json& args) { return run_sync(run_os_tool(args, ctx)); }

  // Members are destroyed in reverse order, so `ctx` goes before the database it points to, and
  // the folder goes last.
  testing::TempDir tmp;
  std::optional<db::Database> db;
  DesktopContext ctx;
};

TEST_F(OsTool, ArgumentErrorsComeBeforeAnyDesktopWork) {
  struct Case {
    Json args;
    const char* details;
  };
  const Case cases[] = {
      {{{"action", "click"}}, "click action requires `x` and `y` coordinates."},
      {{{"action", "right_click"}, {"coords", {5}}}, "right_click action requires `x` and `y` coordinates."},
      {{{"action", "click"}, {"x", 4294967296LL}, {"y", 1}, {"name", "Send"}},
       "click action requires `x` and `y` coordinates."},
      {{{"action", "double_click"}, {"coords", {1, -3000000000LL}}},
       "double_click action requires `x` and `y` coordinates."},
      {{{"action", "move_mouse"}, {"x", "2147483648"}, {"y", 0}}, "Move mouse requires `x` and `y` coordinates."},
      {{{"action", "scroll"}, {"amount", 5000000000LL}},
       "Failed to scroll: the scroll amount 5000000000 does not fit in 32 bits"},
      {{{"action", "focus"}}, "Focus action requires a target window title."},
      {{{"action", "launch"}}, "Launch action requires an app or command."},
      {{{"action", "open_url"}}, "Open URL action requires a target URL."},
      {{{"action", "open_url"}, {"target", "example.com"}}, "Open URL only supports full http:// or https:// links."},
      {{{"action", "open_url"}, {"url", "HTTPS://example.com"}},
       "Open URL only supports full http:// or https:// links."},
      {{{"action", "read_file"}}, "Read file action requires a target path."},
      {{{"action", "open_file"}}, "Open file action requires a target path."},
      {{{"action", "press_key"}}, "Press key requires a `key` value."},
      {{{"action", "press_key"}, {"key", "Hyper"}}, "Unsupported key token 'Hyper'."},
      {{{"action", "hotkey"}, {"keys", {"Ctrl"}}}, "Hotkey requires at least two key tokens, like `Ctrl+L`."},
      {{{"action", "hotkey"}, {"keys", {"Ctrl", "Foo"}}}, "Unsupported key token 'Foo'."},
      {{{"action", "type_text"}}, "Type text requires a `text` value."},
      {{{"action", "read_file"}, {"path", "missing.txt"}}, "File not found: missing.txt"},
  };
  for (const auto& c : cases) {
    auto r = os(c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error().tool(), "os_tool");
    EXPECT_EQ(r.error().details(), c.details) << c.args.dump();
  }
  // None of them counted against the budget; an attempt to open a file does.
  auto count = [&] {
    return db->call([](db::Connection& c) { return backend::get_setting(c, "computer_session_action_count"); });
  };
  // The empty string means the counter was not written at all, which is stricter than finding it
  // at zero.
  EXPECT_EQ(count(), "");
  // This fails for a missing file just as the last read_file row does, but open_file counts as
  // acting, so the attempt is charged before the file is looked up and the counter becomes "1".
  auto gone = os({{"action", "open_file"}, {"path", "gone.pdf"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().details(), "File not found: gone.pdf");
  EXPECT_EQ(count(), "1");
}

// A negative wait becomes 0 and a whole number in text is accepted, so "250" waits 250 ms. The
// fraction 2.5 is not read as a duration and gives 1000 ms. That last row also names its action
// through `input` instead of `action`.
TEST_F(OsTool, WaitClampsAndReadsTextDurations) {
  struct Case {
    Json args;
    const char* want;
  };
  const Case cases[] = {
      {{{"action", "wait"}, {"ms", -5}}, R"({"action":"wait","duration_ms":0,"ok":true})"},
      {{{"action", "wait"}, {"ms", "250"}}, R"({"action":"wait","duration_ms":250,"ok":true})"},
      {{{"input", "wait"}, {"ms", 2.5}}, R"({"action":"wait","duration_ms":1000,"ok":true})"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = os(c.args);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.want);
    const Json v = Json::parse(*r);
    // The bound comes from the duration the tool reports, and there is no upper bound, so a slow
    // machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(v["duration_ms"].get<int>()));
  }
}

// The preview of a 10000-byte file stops at 4000 characters while `size` still tells the full
// length. A PDF answers successfully with a null preview, and its path arrives under `filename` to
// show that this key works too. The apostrophe in the third name checks that such a path survives
// unchanged.
TEST_F(OsTool, ReadFileKeepsItsPreviewRules) {
  tmp.write("work/big.log", std::string(10000, 'x'));
  tmp.write("work/doc.pdf", "%PDF-1.4");
  tmp.write("work/it's.txt", "quoted");
  auto big = os({{"action", "read_file"}, {"path", (ctx.working_dir / "big.log").string()}});
  ASSERT_TRUE(big) << big.error().message();
  const Json b = Json::parse(*big);
  EXPECT_EQ(b["preview"].get<std::string>().size(), 4000u);
  EXPECT_EQ(b["size"], 10000);
  EXPECT_EQ(b["extension"], ".log");
  auto pdf = os({{"action", "read_file"}, {"filename", (ctx.working_dir / "doc.pdf").string()}});
  ASSERT_TRUE(pdf) << pdf.error().message();
  EXPECT_TRUE(Json::parse(*pdf)["preview"].is_null());
  auto quoted = os({{"action", "read_file"}, {"path", (ctx.working_dir / "it's.txt").string()}});
  ASSERT_TRUE(quoted) << quoted.error().message();
  EXPECT_EQ(Json::parse(*quoted)["preview"], "quoted");
  // The parsed object keeps the order of the text, so collecting the keys pins the order of the
  // answer's fields as well as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : b.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "path", "name", "extension", "size", "preview"}));
}

// The first request is free text whose search word is "budget", and a match in a subfolder of the
// working folder is enough for the fast path. Nothing there matches "holiday", so the second
// request goes on to the wider search and finds the file under Documents.
TEST_F(OsTool, FindFilesUsesTheWorkspaceFastPathThenTheSearch) {
  tmp.write("work/src/budget_2024.csv", "a");
  tmp.write("work/notes.txt", "b");
  tmp.write("home/Documents/holiday-plan.md", "c");
  auto fast = os({{"input", "find the budget file"}});
  ASSERT_TRUE(fast) << fast.error().message();
  const Json f = Json::parse(*fast);
  EXPECT_EQ(f["source"], "workspace_fast_path");
  ASSERT_EQ(f["results"].size(), 1u);
  EXPECT_EQ(f["results"][0]["name"], "budget_2024.csv");
  EXPECT_EQ(f["results"][0]["extension"], ".csv");
  EXPECT_EQ(f["roots"][0], ctx.working_dir.string());

  auto fallback = os({{"action", "find_files"}, {"query", "holiday"}});
  ASSERT_TRUE(fallback) << fallback.error().message();
  const Json s = Json::parse(*fallback);
  // The missing `source` field is what tells the wider search from the fast path.
  EXPECT_FALSE(s.contains("source"));
  ASSERT_EQ(s["results"].size(), 1u);
  EXPECT_EQ(s["results"][0]["name"], "holiday-plan.md");
  EXPECT_EQ(s["roots"].size(), 2u);  // the working folder and Documents
}

// The mode separates actions by kind: reading a file goes through, launching an app is refused
// with the action named in the message.
TEST_F(OsTool, ObserveOnlyRefusesActingButLetsReadsThrough) {
  setting("computer_supervision_mode", "observe_only");
  tmp.write("work/a.txt", "hello");
  auto read = os({{"action", "read_file"}, {"path", (ctx.working_dir / "a.txt").string()}});
  EXPECT_TRUE(read);
  auto launch = os({{"action", "launch"}, {"app", "true"}});
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error().details(),
            "blocked by computer-control guardrails: observe-only mode allows only observing actions, not 'launch'.");
  // Without a database there are no settings to consult, and the gate then refuses even a read
  // that observe-only mode would allow. The copy leaves the fixture's own context unchanged.
  DesktopContext no_db = ctx;
  no_db.db = nullptr;
  auto refused = run_sync(run_os_tool({{"action", "read_file"}, {"path", "a.txt"}}, no_db));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().details().find("blocked by computer-control guardrails"), std::string::npos);
}

// Exit code 0 gives the trimmed standard output and drops standard error, so "warning" disappears.
// Any other code in the table gives an error whose text joins the trimmed streams, with a line
// feed between them when both have text: "out" and "err" become "out\nerr".
TEST(ScriptResult, JoinsOutputAndErrorsLikeTheRunner) {
  struct Case {
    int code;
    const char* out;
    const char* err;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {0, "  {\"a\":1}\n", "warning", true, "{\"a\":1}"},
      {1, "only out\n", "", false, "only out"},
      {1, "", " only err ", false, "only err"},
      {2, "out", "err", false, "out\nerr"},
  };
  for (const auto& c : cases) {
    auto r = script_result(c.code, c.out, c.err, "os_tool");
    // This must be fatal, because the next line reads either the value or the error according to
    // `c.ok`.
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error().details(), c.text);
  }
}

}  // namespace
}  // namespace kestrune::tools
