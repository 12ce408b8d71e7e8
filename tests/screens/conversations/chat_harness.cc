/*
 * Builds the stage for chat tests: construction opens the database, takes over the UI clock and
 * installs a request handler, mount() renders the screen, and the helpers then act on it or query
 * the database. The handler reads the stored replies and gates when a request arrives, so they
 * must be set before the send they are meant for. Work done on other threads reaches the screen
 * only while the host runs, which wait() and settle() see to.
 */
#include "chat_harness.h"

#include "engine/routing.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "model_requests.h"
#include "screens/conversations/conversations_screen.h"
#include "screens/conversations/send_rules.h"
#include "state/global_state.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <stdexcept>
#include <thread>

namespace kestrune::testing {
namespace {

constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})";

}  // namespace

ChatHarness::ChatHarness()
    : db(open_migrated_database(dir / "kestrune.db")),
      title_reply(FakeReply::chat("Bar Chart Request")),
      chat_reply(FakeReply::chat("Here is your answer.")) {
  // The manual clock is switched on before any mount, so UI timers move only through
  // host.advance(); the destructor switches it back.
  ui::UiClock::use_manual_time(true);
  exec(kClearCatalogueSql);
  server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
  server.on([this](const FakeRequest& r) -> std::optional<FakeReply> {
    // Other paths are left to the defaults, such as the tags set above.
    if (r.path != "/api/chat") return std::nullopt;
    const std::string system = system_text(r.body);
    // The system text tells the three callers apart: title, router, then chat as the remainder.
    // The router is never gated, so a held chat still gets its route.
    if (system == screens::conversations::kTitlePreamble) {
      if (title_gate) title_gate->wait_for(std::chrono::seconds(30));
      return title_reply;
    }
    if (system == engine::kRouterPrompt) return FakeReply::chat(kDirectDecision);
    if (chat_gate) chat_gate->wait_for(std::chrono::seconds(30));
    return chat_reply;
  });
}

ChatHarness::~ChatHarness() {
  // A handler may still be blocked on a gate, so gates open before the server stops. The readiness
  // check matters because setting a promise twice throws.
  if (chat_gate && chat_gate->wait_for(std::chrono::seconds(0)) != std::future_status::ready) release_chat();
  if (title_gate && title_gate->wait_for(std::chrono::seconds(0)) != std::future_status::ready) release_title();
  server.stop();
  unmount();
  settle();
  ui::UiClock::use_manual_time(false);
}

void ChatHarness::settle() {
  // Database and pool jobs still in flight post their completions to the
  // host's executor: let them land (before an unmount cancels the tasks that
  // wait for them, and before the executor goes away).
  for (int i = 0; i < 5; ++i) {
    db.call([](db::Connection&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host.run_until_idle();
  }
}

void ChatHarness::unmount() {
  settle();
  host.unmount();
}

void ChatHarness::mount() {
  state::StateProviderProps props{ui::component(screens::conversations::Conversations), db,
                                  [url = server.base_url()] { return std::make_shared<llm::Client>(url); }};
  host.mount(ui::component(state::StateProvider, std::move(props)));
}

bool ChatHarness::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    host.run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last run counts a completion that landed during the final sleep.
  host.run_until_idle();
  return done();
}

void ChatHarness::exec(const std::string& sql) {
  auto st = db.call([&](db::Connection& c) { return c.exec(sql); });
  // A fatal assertion leaves only this function; the calling test goes on.
  ASSERT_TRUE(st) << st.error().to_string() << "\n" << sql;
}

int64_t ChatHarness::scalar(const std::string& sql) {
  auto v =
      db.call([&](db::Connection& c) { return db::query_one(c, sql, [](const db::Row& r) { return r.i64_at(0); }); });
  // A failed query and an empty result both give -1, which no count can equal.
  return v && *v ? **v : -1;
}

std::string ChatHarness::text(const std::string& sql) {
  auto v =
      db.call([&](db::Connection& c) { return db::query_one(c, sql, [](const db::Row& r) { return r.text_at(0); }); });
  return v && *v ? **v : std::string("<none>");
}

void ChatHarness::click_from_loop(const ui::ElementRef& element) {
  ui::Event e;
  e.type = ui::EventType::kClick;
  e.seq = host.next_seq();
  boost::asio::post(host.io(),
                    [rt = &host.runtime(), id = element.id(), e]() mutable { rt->dispatch_event(id, std::move(e)); });
  host.run_until_idle();
}

void ChatHarness::type(const std::string& text) { host.find_by_test_id("composer-input").input(text); }

void ChatHarness::press_enter(bool shift) { host.find_by_test_id("composer-input").keydown("Enter", shift); }

std::string ChatHarness::composer_text() {
  return host.find_by_test_id("composer-input").prop("value").value_or("<none>");
}

}  // namespace kestrune::testing
