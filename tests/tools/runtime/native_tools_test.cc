/*
 * Drives the native tools through their one entry point, run_native_tool, the way a caller would:
 * a name and JSON arguments go in, and an answer text or a typed error comes out. Much of what is
 * tested is process-wide state: the installed desktop hooks, stdout, the working directory and the
 * DISPLAY variable. Each test that changes one of these puts it back, because later tests in the
 * same process would see it. The clipboard round trip runs against a virtual X display and is
 * skipped where that or xclip is not available.
 */
#include "tools/runtime/native_tools.h"

#include "tools/runtime/desktop_seam.h"

#include "fixtures/temp_dir.h"
#include "fixtures/virtual_display.h"
#include "tools/web/web_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestrune::tools {
namespace {

using testing::run_coroutine;

// The coroutine yields an optional result: empty means the name is not a native tool, filled means
// the tool ran and holds its answer or error. Folding the empty case into an error lets the tests
// below check a single ToolResult.
ToolResult native(const std::string& name, const Json& args) {
  auto r = run_coroutine(run_native_tool(name, args, ToolContext{}));
  if (!r) return ToolRuntimeError::native_not_implemented("(not native) " + name);
  return std::move(*r);
}

// Matching is by exact name, so a capital letter or a trailing space is enough to miss. Both the
// name check and the dispatcher are asked, since they have to agree.
TEST(RunNativeTool, ExactNamesOnly) {
  for (const char* name :
       {"web_links", "web_browse", "web_search", "web_extract", "http_request", "app_launcher", "export_asset",
        "clipboard_read", "stealth_browse", "stealth_search", "clipboard_write", "document_writer"}) {
    EXPECT_TRUE(is_native_tool_name(name)) << name;
  }
  for (const char* name : {"Web_Search", "web_search ", "os_tool", "charting", "vision_analysis", ""}) {
    EXPECT_FALSE(is_native_tool_name(name)) << name;
    EXPECT_FALSE(run_coroutine(run_native_tool(name, Json::object(), ToolContext{}))) << name;
  }
}

TEST(AppLauncher, ReadsAppOrInput) {
  // The app name may come as an object under input, as plain text under input, or directly under
  // app.
  for (const Json& args : {Json{{"input", Json{{"app", "sh"}}}}, Json{{"input", "sh"}}, Json{{"app", "sh"}}}) {
    auto r = native("app_launcher", args);
    ASSERT_TRUE(r) << args.dump() << ": " << r.error().message();
    EXPECT_EQ(*r, "Launched 'sh'.");
  }
  struct Case {
    Json args;
    std::string details;
  };
  // A bare JSON string is refused although the same text under input is accepted: the arguments
  // themselves have to be an object. A number is not turned into text either.
  const Case cases[] = {
      {Json::object(), "Missing app name to launch."},
      {Json{{"app", 5}}, "Missing app name to launch."},
      {Json("sh"), "Missing app name to launch."},
      {Json{{"input", "true"}}, "Missing app name to launch."},  // the input text reads as JSON true
      {Json{{"app", "no-such-program-kestrune"}},
       "No program, application, file or address named 'no-such-program-kestrune' was found."},
  };
  for (const auto& c : cases) {
    auto r = native("app_launcher", c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), ToolRuntimeError::execution_failed("app_launcher", c.details)) << c.args.dump();
  }
}

TEST(DesktopGate, RefusesBeforeTheDesktopIsTouched) {
  std::vector<std::string> asked;
  DesktopTools tools;
  // The parameters are taken by value so that they live in the coroutine frame. The vector is
  // captured by reference, which holds because it outlives the installed hook.
  tools.check_action = [&asked](std::string tool, std::string action, Json details,
                                DesktopCall) -> boost::asio::awaitable<std::optional<ToolRuntimeError>> {
    asked.push_back(tool + " " + action + " " + compact_json(details));
    co_return ToolRuntimeError::execution_failed(tool, "blocked by computer-control guardrails: session idle");
  };
  install_desktop_tools(tools);
  auto launch = native("app_launcher", Json{{"app", "no-such-program-kestrune"}});
  auto read = native("clipboard_read", Json::object());
  auto write = native("clipboard_write", Json{{"input", "secret"}});
  auto blank = native("clipboard_write", Json{{"input", " "}});  // refused by its own check first
  // The hooks apply to the whole process, so they are cleared before the first check; later tests
  // then run without this refusal.
  install_desktop_tools({});
  // The program does not exist, so getting the refusal rather than the "No program" text shows
  // that the gate is asked before the lookup.
  EXPECT_EQ(launch.error().details(), "blocked by computer-control guardrails: session idle");
  EXPECT_EQ(read.error().tool(), "clipboard_read");
  EXPECT_EQ(write.error().tool(), "clipboard_write");
  EXPECT_EQ(blank.error().details(), "clipboard_write requires text input.");
  EXPECT_EQ(asked, (std::vector<std::string>{R"(app_launcher launch {"app":"no-such-program-kestrune"})",
                                             "clipboard_read read {}", R"(clipboard_write write {"text":"secret"})"}));
}

TEST(DocumentWriterTool, TracesAndWrapsTheWriter) {
  testing::TempDir dir;
  // Exports go under assets/exports, so the test works inside the temporary directory to keep a
  // relative path from landing in the real working directory.
  testing::ScopedCwd cwd(dir.path());
  ::testing::internal::CaptureStdout();
  auto ok = native("document_writer", Json{{"format", "csv"}, {"headers", {"a"}}, {"data", {{"1"}}}});
  // Fetched before the assertion, because a failed ASSERT returns at once and would leave stdout
  // captured for the following tests.
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(out, "🛠️ DEBUG: Calling native_document_writer\n🛠️ DEBUG: native_document_writer returned: " +
                     *ok + "\n");
  EXPECT_NE(ok->find("assets/exports/report_"), std::string::npos);

  ::testing::internal::CaptureStdout();
  auto bad = native("document_writer", Json{{"format", "exe"}});
  out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ToolRuntimeError::execution_failed("document_writer", "Unsupported format: exe"));
  EXPECT_EQ(out,
            "🛠️ DEBUG: Calling native_document_writer\n"
            "❌ DEBUG: native_document_writer failed: Tool 'document_writer' failed: Unsupported format: exe\n");
}

TEST(ExportAssetTool, DispatchedWithItsErrors) {
  EXPECT_EQ(native("export_asset", Json::object()).error(),
            ToolRuntimeError::execution_failed("export_asset", "Missing 'path' to export."));
  EXPECT_EQ(native("export_asset", Json{{"input", R"({"path":"///assets/exports/none.pdf"})"}}).error(),
            ToolRuntimeError::execution_failed("export_asset", "Source asset not found: assets/exports/none.pdf"));
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_.name().empty()) GTEST_SKIP() << "Xvfb is not available";
    if (::access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
    const char* d = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable. An unset variable stays distinct from an empty one.
    saved_ = d ? std::optional<std::string>(d) : std::nullopt;
    ::setenv("DISPLAY", display_.name().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  testing::VirtualDisplay display_;
  std::optional<std::string> saved_;
};

TEST_F(ClipboardTest, WriteThenReadBack) {
  // A clipboard that nothing has filled yet reads as a success with empty text, not as an error.
  auto empty = native("clipboard_read", Json::object());
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, R"({"action":"clipboard_read","text":""})");

  auto written = native("clipboard_write", Json{{"input", "  It's a  tëst  "}});
  ASSERT_TRUE(written) << written.error().message();
  // The count covers the text as given: 2 spaces, 12 characters and 2 spaces make 16, with the
  // two-byte ë counted once. The text read back below has lost the outer spaces but keeps the
  // double space inside.
  EXPECT_EQ(*written, R"({"action":"clipboard_write","written":true,"characters":16})");
  auto read = native("clipboard_read", Json::object());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, R"({"action":"clipboard_read","text":"It's a  tëst"})");

  auto blank = native("clipboard_write", Json{{"input", " \n "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(),
            ToolRuntimeError::execution_failed("clipboard_write", "clipboard_write requires text input."));
}

TEST(Clipboard, NoDisplayIsAClearError) {
  const char* d = std::getenv("DISPLAY");
  std::optional<std::string> saved = d ? std::optional<std::string>(d) : std::nullopt;
  ::unsetenv("DISPLAY");
  auto r = native("clipboard_read", Json::object());
  // Restored before the assertion, so a failure here cannot leave the variable unset for other
  // tests.
  if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ToolRuntimeError::execution_failed(
                           "clipboard_read", "No clipboard is available: no X display (DISPLAY is not set)."));
}

}  // namespace
}  // namespace kestrune::tools
