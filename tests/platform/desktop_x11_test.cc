// The desktop tools against a real X server (Xvfb) with real GTK windows and
// AT-SPI: snapshot, element search and actions, typing, pointer and keys,
// screenshots, and the behaviour without any display.
#include "desktop_session.h"
#include "desktop_test_support.h"

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "fixtures/temp_dir.h"
#include "platform/desktop_scripts.h"
#include "platform/x11.h"
#include "tools/desktop/desktop_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace kestrune::tools {
namespace {

using Json = nlohmann::ordered_json;
using testing::DesktopSession;
using testing::TestWindow;

using testing::run_sync;

// Gives each test its own folder, settings database and tool context. Tests call os when they want
// to look at an error and os_json when the call has to succeed. Most first start a TestWindow and
// activate it, because the tools work on the active window, and then compare the tool's reply with
// the line the window itself printed.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine that cannot start
    // the session reports skips and not failures.
    if (!DesktopSession::get().available()) GTEST_SKIP() << DesktopSession::get().error();
    // This mode lets actions run with no one approving them. The approval test switches it to
    // approval_required for itself.
    db.emplace(testing::settings_database(
        {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_max_actions", "1000"}}));
    // The context points into the optional, so db must not be reset or filled again while ctx is
    // in use.
    ctx.db = &*db;
    ctx.runtime_dir = tmp.path() / "runtime";
    ctx.working_dir = tmp.path();
    ctx.home_dir = tmp.path() / "home";
  }

  ToolResult os(const Json& args) { return run_sync(run_os_tool(args, ctx)); }
  // The ASSERT macros need a function that returns void, so a failed call is recorded with
  // ADD_FAILURE, together with its arguments, and a null value is returned.
  Json os_json(const Json& args) {
    auto r = os(args);
    if (!r) {
      ADD_FAILURE() << args.dump() << " -> " << r.error().message();
      return Json();
    }
    return Json::parse(*r);
  }
  // Opens an X connection of its own, apart from the one the tools use. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void activate(TestWindow& w) {
    auto d = platform::XDisplay::open();
    ASSERT_TRUE(d);
    const auto id = w.x_window();
    ASSERT_NE(id, 0u);
    platform::activate_window(*d, id);
    // Activation takes effect asynchronously in the X server and the window manager, so the next
    // tool call has to give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }

  // Members are destroyed from the last to the first: the context goes before the database it
  // points to, and the folder goes last.
  testing::TempDir tmp;
  std::optional<db::Database> db;
  DesktopContext ctx;
};

// Two windows of the same program are open and only one is active, so the snapshot has to tell
// them apart by title and pid and still list the one in the background.
TEST_F(Desktop, SnapshotReportsActiveWindowVisibleWindowsAndElements) {
  TestWindow a("Alpha Notes");
  TestWindow b("Beta Chat");
  activate(b);
  const Json state = os_json({{"action", "get_state"}});
  EXPECT_EQ(state["active_window_title"], "Beta Chat");
  EXPECT_EQ(state["active_pid"], b.pid());
  std::vector<std::string> titles;
  for (const auto& w : state["visible_windows"]) {
    // Both windows run the program desktop_test_window, whose 19 letters are cut to these 15.
    // Checking every entry also means that no other program may have a visible window on this
    // display.
    EXPECT_EQ(w["ProcessName"], "desktop_test_wi");  // comm keeps 15 bytes
    titles.push_back(w["MainWindowTitle"]);
  }
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Alpha Notes"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Beta Chat"), titles.end());
  const Json& acc = state["accessibility"];
  EXPECT_EQ(acc["active_window"]["name"], "Beta Chat");
  EXPECT_EQ(acc["active_window"]["control_type"], "ControlType.Window");
  // The order of the elements is not fixed by the test, so the loop only notes whether each one
  // turned up with the right name and type.
  bool send = false, message = false;
  for (const auto& e : acc["elements"]) {
    send = send || (e["name"] == "Send" && e["control_type"] == "ControlType.Button" && e["is_enabled"] == true);
    message = message || (e["name"] == "Message" && e["control_type"] == "ControlType.Edit");
  }
  EXPECT_TRUE(send);
  EXPECT_TRUE(message);
  // The count has to agree with the list that is really sent, which holds at most 40 elements.
  EXPECT_EQ(acc["element_count"], acc["elements"].size());
  EXPECT_LE(acc["elements"].size(), 40u);
}

TEST_F(Desktop, InvokeToggleAndBlockedElementActions) {
  TestWindow w("Invoke Target");
  activate(w);
  // The request is a plain sentence that the tool has to turn into an action and a name. The
  // method in the reply shows that the button was pressed through accessibility and not with the
  // pointer, and the window's own line proves that the press arrived.
  const Json invoked = os_json({{"input", "click the Send button"}});
  EXPECT_EQ(invoked["method"], "invoke_pattern");
  EXPECT_EQ(invoked["element"]["name"], "Send");
  EXPECT_EQ(invoked["search_scope"], "active_window");
  EXPECT_EQ(w.wait_for("clicked"), "clicked Send");

  const Json toggled = os_json({{"input", "toggle the Dark mode checkbox"}});
  EXPECT_EQ(toggled["method"], "toggle_pattern");
  EXPECT_EQ(toggled["verified"], true);
  // The check box starts off, so one toggle must report 1.
  EXPECT_EQ(w.wait_for("dark:"), "dark:1");

  // An element that cannot be found is an error whose details hold a fixed prefix followed by a
  // JSON report, which lets the caller choose another name.
  auto blocked = os({{"action", "invoke_element"}, {"name", "No Such Control"}});
  ASSERT_FALSE(blocked);
  const std::string details = blocked.error().details();
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  ASSERT_EQ(details.rfind("UIA_BLOCKED:", 0), 0u) << details;
  // The prefix "UIA_BLOCKED:" is 12 characters long; the JSON starts right after it.
  const Json report = Json::parse(details.substr(12));
  EXPECT_EQ(report["action"], "invoke_element");
  EXPECT_EQ(report["search_scope"], "active_window");
  EXPECT_LE(report["candidates"].size(), 8u);
  EXPECT_EQ(report["retry_hint"],
            "Try inspecting accessibility for the current window, focusing the intended app first, or using a more "
            "specific control name.");

  // The question mark stands for one character and case is ignored, so "s?nd" finds "Send" and
  // nothing else in this window.
  const Json inspected = os_json({{"action", "inspect_accessibility"}, {"name", "s?nd"}});
  EXPECT_EQ(inspected["match_count"], 1);
  EXPECT_EQ(inspected["matches"][0]["name"], "Send");
}

TEST_F(Desktop, TypingIntoAnElementAndOnTheKeyboard) {
  TestWindow w("Typing Target");
  activate(w);
  // The text is set as the entry's value through accessibility, with no key presses. typed_chars
  // counts what was sent and text_length what the field then holds; both are 5 for "hello".
  const Json set = os_json({{"input", "type hello into the Message field"}});
  EXPECT_EQ(set["method"], "value_pattern");
  EXPECT_EQ(set["verified"], true);
  EXPECT_EQ(set["typed_chars"], 5);
  EXPECT_EQ(set["text_length"], 5);
  EXPECT_EQ(w.wait_for("entry:hello"), "entry:hello");

  const Json focused = os_json({{"action", "focus_element"}, {"name", "Message"}});
  EXPECT_EQ(focused["method"], "focus");
  EXPECT_EQ(focused["verified"], true);
  // Selects the "hello" left by the first half, so that the typed text replaces it and is not
  // added to it.
  os_json({{"input", "hotkey ctrl+a"}});
  // The spaces around the text are dropped. "Grüße!" is 6 characters but 8 bytes in UTF-8, so the
  // expected count shows that characters are counted and not bytes.
  const Json typed = os_json({{"input", "type  Grüße! "}});
  EXPECT_EQ(typed["method"], "keyboard_text");
  EXPECT_EQ(typed["typed_chars"], 6);
  // Keys arrive one by one and the window prints a line for each change, so the full text comes
  // last and gets a longer wait.
  EXPECT_EQ(w.wait_for("entry:Grüße!", std::chrono::seconds(5)), "entry:Grüße!");
  os_json({{"action", "press_key"}, {"key", "BackSpace"}});
  EXPECT_EQ(w.wait_for("entry:Grüße", std::chrono::seconds(3)), "entry:Grüße");
}

TEST_F(Desktop, PointerClickAndScrollReachTheWindow) {
  TestWindow w("Pointer Target");
  activate(w);
  // Asks accessibility where the button is, so the test does not depend on the theme or on font
  // sizes.
  const Json state = os_json({{"action", "inspect_accessibility"}, {"name", "Send"}});
  const Json rect = state["matches"][0]["bounding_rectangle"];
  ASSERT_TRUE(rect.is_object()) << state.dump();
  // Aims at the middle of the button. With left 10 and width 101 this gives 10 + 50 = 60.
  const int x = rect["left"].get<int>() + rect["width"].get<int>() / 2;
  const int y = rect["top"].get<int>() + rect["height"].get<int>() / 2;
  const Json clicked =
      os_json({{"action", "click"}, {"x", x}, {"y", y}, {"name", "ignored when coordinates are given"}});
  // Comparing the dumped text also checks the order of the keys and that nothing else is in the
  // reply, such as the name that was passed in.
  EXPECT_EQ(clicked.dump(), Json({{"action", "click"}, {"x", x}, {"y", y}, {"button", "left"}, {"ok", true}}).dump());
  EXPECT_EQ(w.wait_for("clicked"), "clicked Send");
  // The scroll names no position. It reaches the window because the click left the pointer over
  // it, and X sends wheel events to the window under the pointer.
  const Json scrolled = os_json({{"input", "scroll up a bit"}});
  // A negative amount means up, which the window must then see as an upward scroll.
  EXPECT_EQ(scrolled.dump(), R"({"action":"scroll","amount":-3,"axis":"vertical","ok":true})");
  EXPECT_EQ(w.wait_for("scroll:"), "scroll:0");  // GDK_SCROLL_UP
}

TEST_F(Desktop, ScreenshotAndVisionAnalysisWriteAPng) {
  TestWindow w("Vision Target");
  activate(w);
  // The spaces around the path are dropped in the reply's source. The image itself goes to the
  // artifacts folder under the runtime directory and not to the working directory.
  auto r = run_sync(run_vision_analysis({{"path", "  shot.png  "}}, ctx));
  ASSERT_TRUE(r) << r.error().message();
  const Json v = Json::parse(*r);
  EXPECT_EQ(v["mode"], "desktop_snapshot");
  EXPECT_EQ(v["source"], "shot.png");
  EXPECT_EQ(v["state"]["active_window_title"], "Vision Target");
  // The picture covers the whole screen and not just the small window, so these numbers have to
  // follow the size of the test display.
  EXPECT_EQ(v["screenshot"]["width"], 1280);
  EXPECT_EQ(v["screenshot"]["height"], 800);
  const std::string path = v["screenshot"]["path"];
  EXPECT_EQ(std::filesystem::path(path).parent_path(), ctx.runtime_dir / "artifacts");
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  // A PNG file starts with the byte 0x89 and then the letters "PNG", so the comparison skips the
  // first byte.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

TEST_F(Desktop, ProcessListKeepsItsLimits) {
  TestWindow w("Process Target");
  const Json p = os_json({{"action", "list_processes"}});
  EXPECT_EQ(p["action"], "list_processes");
  EXPECT_LE(p["top_processes"].size(), 20u);
  EXPECT_LE(p["background_count"].get<int>(), 20);
  // The total counts processes beyond the 20 that are listed, so it can be larger than the list
  // but not smaller.
  EXPECT_GE(p["total_processes"].get<int>(), p["top_processes"].size());
  const Json first = p["top_processes"][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  // ordered_json keeps keys in the order they were added, so this checks their order as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"ProcessName", "Id", "CPU", "WS", "MainWindowTitle"}));
}

TEST_F(Desktop, GuardrailsStopActionsBeforeTheyTouchTheDesktop) {
  TestWindow w("Guarded Window");
  activate(w);
  // "gedit" matches neither the program's name nor the window's title, and the error has to quote
  // both.
  db->call([](db::Connection& c) { ASSERT_TRUE(backend::set_setting(c, "computer_supervision_allowlist", "gedit")); });
  auto refused = os({{"input", "click the Send button"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Tool 'os_tool' failed: blocked by computer-control guardrails: 'desktop_test_wi', 'Guarded Window' is "
            "not on the allowlist.");
  // On a timeout wait_for returns an empty string, which here means that no click arrived within
  // 300 ms.
  EXPECT_EQ(w.wait_for("clicked", std::chrono::milliseconds(300)), "");
  db->call([](db::Connection& c) {
    // "guarded" is found inside "Guarded Window" whatever the case, so the allowlist now lets the
    // window through and only the paused state can stop the next call.
    ASSERT_TRUE(backend::set_setting(c, "computer_supervision_allowlist", "guarded"));
    ASSERT_TRUE(backend::set_setting(c, "computer_session_state", "paused"));
  });
  // Even an action that only reads the desktop is refused while the session is paused.
  auto paused = os({{"action", "get_state"}});
  ASSERT_FALSE(paused);
  EXPECT_NE(paused.error().details().find("paused"), std::string::npos);
  db->call([](db::Connection& c) { ASSERT_TRUE(backend::set_setting(c, "computer_session_state", "idle")); });
  os_json({{"input", "click the Send button"}});
  EXPECT_EQ(w.wait_for("clicked"), "clicked Send");
}

TEST_F(Desktop, AnApprovedActionRunsOnceTheOperatorApproves) {
  TestWindow w("Approval Window");
  activate(w);
  db->call([](db::Connection& c) {
    ASSERT_TRUE(backend::set_setting(c, "computer_supervision_mode", "approval_required"));
  });
  // The waiting call looks for the decision every 20 ms, which keeps the test short.
  ctx.gate.poll_ms = 20;
  // The call does not return until someone decides, so it runs on another thread while this one
  // plays the operator.
  auto pending = std::async(std::launch::async, [&] { return os({{"input", "click the Send button"}}); });
  auto approval = [&] {
    return db->call([](db::Connection& c) { return backend::get_setting(c, "computer_approval_state"); });
  };
  // Waits up to 2 seconds, 200 rounds of 10 ms, for the request to show up in the settings.
  for (int i = 0; i < 200 && approval() != "pending"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(approval(), "pending");
  EXPECT_EQ(w.wait_for("clicked", std::chrono::milliseconds(200)), "");  // nothing happens before approval
  db->call([](db::Connection& c) { ASSERT_TRUE(backend::approve_pending_once(c)); });
  auto r = pending.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(w.wait_for("clicked"), "clicked Send");
  // The approval is used up by this one action, and the state goes back to idle.
  EXPECT_EQ(approval(), "idle");
}

TEST_F(Desktop, WithoutADisplayEveryDesktopActionFailsClearly) {
  // Copied into a string, because the pointer from getenv need not stay valid once the variable is
  // removed.
  const std::string saved = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  struct Case {
    Json args;
    std::string want;
  };
  const std::string none = "No X display is available (DISPLAY is not set).";
  // Pointer, keyboard and scroll actions put what they were trying to do before the reason; the
  // others give the reason alone.
  const Case cases[] = {
      {{{"action", "get_state"}}, none},
      {{{"action", "browser_state"}}, none},
      {{{"action", "inspect_accessibility"}}, none},
      {{{"action", "screenshot"}}, none},
      {{{"action", "click"}, {"x", 1}, {"y", 2}}, "Failed to move mouse: " + none},
      {{{"action", "type_text"}, {"text", "hi"}}, "Failed to type text: " + none},
      {{{"action", "hotkey"}, {"keys", {"ctrl", "l"}}}, "Failed to press hotkey modifier: " + none},
      {{{"action", "scroll"}}, "Failed to scroll: " + none},
      {{{"action", "focus"}, {"title", "x"}}, none},
      {{{"action", "launch"}, {"app", "true"}}, none},
  };
  for (const auto& c : cases) {
    auto r = os(c.args);
    ASSERT_FALSE(r) << c.args.dump();
    // details() holds the bare text, while message() adds the name of the tool in front, as the
    // vision check below shows.
    EXPECT_EQ(r.error().details(), c.want) << c.args.dump();
  }
  auto vision = run_sync(run_vision_analysis(Json::object(), ctx));
  ASSERT_FALSE(vision);
  EXPECT_EQ(vision.error().message(), "Tool 'vision_analysis' failed: " + none);
  // The environment belongs to the whole process, so the display is put back for the tests that
  // run after this one.
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace kestrune::tools
