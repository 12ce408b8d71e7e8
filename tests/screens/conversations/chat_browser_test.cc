// The composer and the message area in the real page applier (headless
// Chromium): Shift+Enter keeps the caret and sends nothing, Enter sends and
// focus stays; a new message scrolls to the bottom even when the reader has
// scrolled up, other growth leaves a reader who is far up where they are.
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "screens/conversations/conversations_screen.h"
#include "state/global_state.h"
#include "ui/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kestrune::testing {
namespace {

using ui::testing::BrowserHost;

#define REQUIRE_BROWSER(host) \
  if (!(host).ok()) GTEST_SKIP() << "Chromium unavailable: " << (host).skip_reason()

class ChatPage : public ::testing::Test {
 protected:
  void SetUp() override {
    server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct"}));
    server.set_default("/api/chat", FakeReply::chat("An answer."));
  }
  void TearDown() override {
    for (int i = 0; i < 5 && b.ok(); ++i) {
      db.call([](db::Connection&) {});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      b.run_until_idle();
    }
    server.stop();
  }
  void mount() {
    b.mount(ui::component(
        state::StateProvider,
        state::StateProviderProps{ui::component(screens::conversations::Conversations), db,
                                  [url = server.base_url()] { return std::make_shared<llm::Client>(url); }}));
  }
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      b.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  int64_t count(const std::string& sql) {
    auto v =
        db.call([&](db::Connection& c) { return db::query_one(c, sql, [](const db::Row& r) { return r.i64_at(0); }); });
    return v && *v ? **v : -1;
  }
  // Lets the host's timers and the page's own run for a while.
  void quiet(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      b.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  double js_number(const std::string& expr) {
    auto v = b.js(expr);
    return v.is_number() ? v.get<double>() : -1;
  }

  TempDir dir;
  ScopedCwd cwd{dir.path()};
  FakeModelServer server;
  db::Database db = open_migrated_database(dir / "kestrune.db");
  BrowserHost b;
};

constexpr const char* kInput = "#chat-composer-input";

TEST_F(ChatPage, ShiftEnterKeepsTheCaretEnterSendsAndFocusStays) {
  REQUIRE_BROWSER(b);
  mount();
  ASSERT_TRUE(wait([&] { return b.js("!!document.querySelector('#chat-composer-input')") == true; }));
  b.focus(kInput);
  b.type("line one");
  b.press("Shift+Enter");
  b.type("two");
  EXPECT_EQ(b.js("document.querySelector('#chat-composer-input').value"), "line one\ntwo");
  EXPECT_EQ(js_number("document.querySelector('#chat-composer-input').selectionStart"), 12);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  b.press("Enter");
  ASSERT_TRUE(wait([&] { return count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'") == 1; }));
  EXPECT_EQ(b.js("document.querySelector('#chat-composer-input').value"), "");
  EXPECT_EQ(b.js("document.activeElement && document.activeElement.id"), "chat-composer-input");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE role = 'user' AND content = 'line one\ntwo'"), 1);
}

TEST_F(ChatPage, NewMessagesScrollDownOtherGrowthLeavesAReaderWhoScrolledUp) {
  REQUIRE_BROWSER(b);
  // As many as the list shows at first: scrolling to the top brings no older ones here.
  std::string sql = "INSERT INTO conversations (id, title) VALUES (1, 'Long');";
  for (int i = 0; i < 60; ++i) {
    sql += "INSERT INTO messages (id, conversation_id, role, content) VALUES (" + std::to_string(10 + i) +
           ", 1, 'user', 'Message number " + std::to_string(i) + "');";
  }
  ASSERT_TRUE(db.call([&](db::Connection& c) { return c.exec(sql); }));
  mount();
  ASSERT_TRUE(wait([&] { return b.js("!!document.querySelector('[data-testid=conversation-open]')") == true; }));
  b.click("[data-testid=conversation-open]");
  const std::string gap =
      "(() => { const el = document.getElementById('chat-scroll-container');"
      " return el.scrollHeight - el.scrollTop - el.clientHeight; })()";
  ASSERT_TRUE(wait([&] { return js_number("document.querySelectorAll('[data-testid=user-row]').length") == 60; }));
  // The driver's page has no stylesheet: give the container the window's shape.
  b.js(
      "(() => { const el = document.getElementById('chat-scroll-container');"
      " el.style.height = '400px'; el.style.overflowY = 'auto'; return 0; })()");
  ASSERT_GT(js_number("(() => { const el = document.getElementById('chat-scroll-container');"
                      " return el.scrollHeight - el.clientHeight; })()"),
            1000);
  b.js("document.getElementById('chat-scroll-container').scrollTo({top: 1e9, behavior: 'instant'}), 0");
  ASSERT_TRUE(wait([&] { return js_number(gap) >= 0 && js_number(gap) < 5; })) << js_number(gap);
  quiet(std::chrono::milliseconds(1200));  // the opening's scroll steps are over

  // The reader scrolls to the top; content grows below them: they stay.
  b.js("document.getElementById('chat-scroll-container').scrollTo({top: 0, behavior: 'instant'}), 0");
  quiet(std::chrono::milliseconds(300));
  b.js(
      "document.querySelector('[data-testid=message-area]').appendChild(document.createElement('p')).textContent"
      " = 'late growth', 0");
  quiet(std::chrono::milliseconds(600));
  EXPECT_LT(js_number("document.getElementById('chat-scroll-container').scrollTop"), 5);
  // Near the bottom (under 150 px) the same growth follows the reader down.
  b.js("document.getElementById('chat-scroll-container').scrollTo({top: 1e9, behavior: 'instant'}), 0");
  b.js("(() => { const el = document.getElementById('chat-scroll-container'); el.scrollTop -= 60; return 0; })()");
  quiet(std::chrono::milliseconds(300));
  b.js(
      "document.querySelector('[data-testid=message-area]').appendChild(document.createElement('p')).textContent"
      " = 'more growth', 0");
  ASSERT_TRUE(wait([&] { return js_number(gap) >= 0 && js_number(gap) < 5; }, std::chrono::seconds(3)))
      << js_number(gap);
  b.js("document.getElementById('chat-scroll-container').scrollTo({top: 0, behavior: 'instant'}), 0");
  quiet(std::chrono::milliseconds(300));

  // A new message brings the reader down.
  b.focus(kInput);
  b.type("One more");
  b.press("Enter");
  ASSERT_TRUE(wait([&] { return js_number(gap) >= 0 && js_number(gap) < 5; })) << js_number(gap);
}

}  // namespace
}  // namespace kestrune::testing
