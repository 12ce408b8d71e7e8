// The window host's bridge in the real WebKitGTK view (a private Xvfb): only
// our page's top frame, holding the run's secret, while the view shows the
// boot page, reaches the application. Each check sends a forged message first
// and a genuine one after it; the genuine one arriving proves the forged one
// had its chance and was dropped.
#include "window/webview_gtk.h"

#include "fixtures/temp_dir.h"
#include "fixtures/virtual_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::window {
namespace {

using namespace std::chrono_literals;

class WebViewBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new testing::VirtualDisplay();
    if (display_->name().empty()) return;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!gtk_ready_) GTEST_SKIP() << "no X display for the web view";
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    assets_.write("index.html",
                  "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"/assets/keys.js\"></script></head>"
                  "<body style=\"margin:0;height:100vh\"><p id=\"p\">boot</p></body></html>");
    // Like our page: every keydown is acknowledged to the host; a pointer
    // press is reported to the test.
    assets_.write(
        "keys.js",
        "document.addEventListener('keydown', function () { window.__kestrunePost('{\"t\":\"key_seen\"}'); }, true);"
        "document.addEventListener('mousedown', function () { window.__kestrunePost('{\"down\":1}'); }, true);");
    WebViewOptions o;
    o.assets_dir = assets_.path();
    o.width = 400;
    o.height = 300;
    o.on_message = [this](std::string m) { messages_.push_back(std::move(m)); };
    o.on_eval_answer = [this](uint64_t request, ui::EvalResult r) { answers_[request] = std::move(r); };
    host_ = std::make_unique<WebViewHost>(std::move(o));
    host_->show();
    // The page is ready once a script can read it.
    ASSERT_TRUE(pump_until(
        [&] {
          auto r = value("return document.getElementById('p') ? 'ready' : null;", 2s);
          return r && r->value == "ready";
        },
        20s));
  }
  void TearDown() override {
    host_.reset();
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  }

  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return true;
  }

  // Runs an async function body in the page and waits for its value.
  std::optional<ui::EvalResult> value(const std::string& body, std::chrono::milliseconds limit = 5s) {
    const uint64_t request = ++requests_;
    host_->eval_value(request, body);
    if (!pump_until([&] { return answers_.count(request) > 0; }, limit)) return std::nullopt;
    return answers_[request];
  }

  // Runs `forged` in the page, then posts `genuine` the way our page does,
  // and returns every message that arrived until the genuine one did.
  std::vector<std::string> after(const std::string& forged, const std::string& genuine) {
    messages_.clear();
    auto r = value(forged + "\nwindow.__kestrunePost(" + genuine + "); return 'sent';");
    EXPECT_TRUE(r && r->value == "sent") << (r ? r->value : "no answer");
    const std::string want = genuine.substr(1, genuine.size() - 2);
    pump_until([&] { return !messages_.empty() && messages_.back() == want; }, 5s);
    return messages_;
  }

  static inline testing::VirtualDisplay* display_ = nullptr;
  static inline bool gtk_ready_ = false;
  testing::TempDir home_;
  testing::TempDir assets_;
  std::unique_ptr<WebViewHost> host_;
  std::vector<std::string> messages_;
  std::map<uint64_t, ui::EvalResult> answers_;
  uint64_t requests_ = 0;
};

TEST_F(WebViewBridge, AMessageWithoutTheRunsSecretIsDropped) {
  auto got = after(
      "window.webkit.messageHandlers.bridge.postMessage('{\"forged\":1}');"
      "window.webkit.messageHandlers.bridge.postMessage('00000000000000000000000000000000{\"forged\":2}');",
      "'{\"genuine\":1}'");
  EXPECT_EQ(got, std::vector<std::string>{"{\"genuine\":1}"});
}

TEST_F(WebViewBridge, TheBridgeReachesOnlyTheTopFrame) {
  auto frame = value(
      "var f = document.createElement('iframe'); f.srcdoc = '<p>inner</p>'; document.body.appendChild(f);"
      "await new Promise(function (r) { f.onload = r; });"
      "return typeof f.contentWindow.__kestrunePost;");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->value, "undefined");  // the secret-bearing function is the top frame's alone
  auto got = after(
      "var w = document.querySelector('iframe').contentWindow;"
      "w.webkit.messageHandlers.bridge.postMessage('{\"from\":\"frame\"}');",
      "'{\"from\":\"top\"}'");
  EXPECT_EQ(got, std::vector<std::string>{"{\"from\":\"top\"}"});
}

TEST_F(WebViewBridge, MessagesCountOnlyWhileTheViewShowsTheBootPage) {
  // The same document under another address (history.pushState) keeps the
  // secret-bearing function, but it is no longer the boot page.
  auto got = after(
      "history.pushState(null, '', '/elsewhere.html');"
      "await new Promise(function (r) { setTimeout(r, 50); });"
      "window.__kestrunePost('{\"elsewhere\":1}');"
      "await new Promise(function (r) { setTimeout(r, 200); });"
      "history.pushState(null, '', '/');"
      "await new Promise(function (r) { setTimeout(r, 50); });",
      "'{\"boot\":1}'");
  EXPECT_EQ(got, std::vector<std::string>{"{\"boot\":1}"});
}

// A chart frame's address serves its document to the first load only. A
// load of the spent address is refused as not found: that frame keeps its
// empty start document, which is the page's own, and never holds an empty
// document of the frame's origin. The spent load is asked before a fresh
// address's load, and read once that one has loaded.
TEST_F(WebViewBridge, AChartFramesAddressServesItsDocumentOnceThenNotFound) {
  const std::string document = "<!doctype html><script>parent.postMessage('served', '*');</script>";
  const auto address = host_->publish_frame(document);
  const auto fresh = host_->publish_frame(document);
  ASSERT_TRUE(address && fresh);
  // A frame's state: what it said, and whether the page can read its document.
  auto loads = value(
      "const frame = (src) => {"
      "  const f = document.createElement('iframe');"
      "  f.said = 'nothing';"
      "  window.addEventListener('message', (e) => { if (e.source === f.contentWindow) f.said = e.data; });"
      "  f.loaded = new Promise((done) => { f.onload = () => setTimeout(done, 0); });"
      "  f.src = src;"
      "  document.body.appendChild(f);"
      "  return f;"
      "};"
      "const state = (f) => {"
      "  let doc = 'foreign';"
      "  try { if (f.contentDocument) doc = 'own'; } catch (e) {}"
      "  return f.said + ' ' + doc;"
      "};"
      "const first = frame('" +
          *address +
          "');"  // hex and fixed characters only
          "await first.loaded;"
          "const spent = frame('" +
          *address +
          "');"
          "const later = frame('" +
          *fresh +
          "');"
          "await later.loaded;"
          "return [first, spent, later].map(state).join(', ');",
      20s);
  ASSERT_TRUE(loads);
  EXPECT_EQ(loads->value, "served foreign, nothing own, served foreign");
}

// A key the page does not handle comes back to the view from WebKit as the
// same event: it is not a second press, so the click after it is not held
// back waiting for a key the page will never report.
TEST_F(WebViewBridge, AClickAfterKeysThePageLeftUnhandledIsNotHeldBack) {
  Display* x = XOpenDisplay(display_->name().c_str());
  ASSERT_NE(x, nullptr);
  XTestFakeMotionEvent(x, -1, 200, 150, CurrentTime);  // no window manager: the keys go where the pointer is
  XFlush(x);
  for (const char* key : {"F7", "Shift_L", "Control_L", "Escape"}) {
    messages_.clear();
    const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(key));
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
    pump_until([] { return false; }, 300ms);  // the page takes the key and WebKit gives it back
    const auto clicked = std::chrono::steady_clock::now();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    ASSERT_TRUE(pump_until([&] { return !messages_.empty(); }, 5s)) << key;
    // A held click waits out the host's full second.
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 700ms) << key;
    EXPECT_EQ(messages_.front(), "{\"down\":1}") << key;
  }
  XCloseDisplay(x);
}

// Two fields, the first focused; the pointer at (200, 150) is over the second.
constexpr const char* kTwoFields =
    "const field = (id, top) => {"
    "  const f = document.createElement('input');"
    "  f.id = id;"
    "  f.style = 'position:absolute;left:0;width:400px;height:40px;top:' + top + 'px';"
    "  document.body.appendChild(f);"
    "  return f;"
    "};"
    "field('first', 10).focus();"
    "field('second', 130);";

// A key typed after a click that is still held (the page has not yet seen the
// keys before it) waits behind the click, so it lands in the field the click
// focuses, not in the one before it.
TEST_F(WebViewBridge, AKeyTypedAfterAHeldClickReachesTheFieldTheClickFocuses) {
  auto made = value(std::string(kTwoFields) + "return document.activeElement.id;");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->value, "first");
  Display* x = XOpenDisplay(display_->name().c_str());
  ASSERT_NE(x, nullptr);
  XTestFakeMotionEvent(x, -1, 200, 150, CurrentTime);  // over the second field
  const auto tap = [x](const char* key) {
    const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(key));
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
  };
  // All sent before the view takes any of them: the click arrives while the
  // page has not yet reported the first key.
  tap("a");
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  tap("b");
  XFlush(x);
  XCloseDisplay(x);
  std::optional<ui::EvalResult> typed;
  ASSERT_TRUE(pump_until(
      [&] {
        typed = value("return document.getElementById('first').value + '|' + document.getElementById('second').value;");
        return typed && typed->value == "a|b";
      },
      10s))
      << (typed ? typed->value : "no answer");
}

// A page that takes a long time over each key still gets every key typed
// before a click, however long they take in all, as long as it keeps taking
// them: the click waits for them, then focuses its field.
TEST_F(WebViewBridge, AClickWaitsForEveryKeyBeforeItWhileThePageKeepsTakingThem) {
  auto made = value(
      std::string(kTwoFields) +
      // 400 ms a key: five keys take two seconds, twice the host's wait
      // without a sign from the page.
      "document.addEventListener('keydown', () => { const end = Date.now() + 400; while (Date.now() < end); }, true);"
      "return document.activeElement.id;");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->value, "first");
  Display* x = XOpenDisplay(display_->name().c_str());
  ASSERT_NE(x, nullptr);
  XTestFakeMotionEvent(x, -1, 200, 150, CurrentTime);  // over the second field
  for (const char* key : {"a", "b", "c", "d", "e"}) {
    const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(key));
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
  }
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
  XCloseDisplay(x);
  std::optional<ui::EvalResult> typed;
  pump_until(
      [&] {
        typed = value("return document.getElementById('first').value + '|' + document.activeElement.id;");
        return typed && typed->value == "abcde|second";
      },
      10s);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->value, "abcde|second");
}

// Keys and clicks typed in a burst while the page is behind: each click
// waits for the keys before it, also those that waited behind an earlier
// click, so every key lands in the field it was typed into and none is lost.
TEST_F(WebViewBridge, KeysBetweenTwoHeldClicksReachTheFieldTheFirstClickFocuses) {
  auto made = value(
      std::string(kTwoFields) +
      "field('third', 250);"
      "document.addEventListener('keydown', () => { const end = Date.now() + 100; while (Date.now() < end); }, true);"
      "return document.activeElement.id;");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->value, "first");
  Display* x = XOpenDisplay(display_->name().c_str());
  ASSERT_NE(x, nullptr);
  const auto type = [x](const char* keys) {
    for (const char* k = keys; *k; ++k) {
      const char name[2] = {*k, 0};
      const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(name));
      XTestFakeKeyEvent(x, code, True, CurrentTime);
      XTestFakeKeyEvent(x, code, False, CurrentTime);
    }
  };
  const auto click = [x](int y) {
    XTestFakeMotionEvent(x, -1, 200, y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
  };
  type("ab");
  click(150);  // the second field
  type("cde");
  click(270);  // the third
  type("f");
  XFlush(x);
  XCloseDisplay(x);
  const std::string read =
      "return ['first', 'second', 'third'].map((id) => document.getElementById(id).value).join('|');";
  std::optional<ui::EvalResult> typed;
  pump_until(
      [&] {
        typed = value(read);
        return typed && typed->value == "ab|cde|f";
      },
      10s);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->value, "ab|cde|f");
}

}  // namespace
}  // namespace kestrune::window
