/*
 * Backs a screen test with a database worker and a fake model server, then mounts the screen over
 * both. Screen work finishes on other threads, so tests drive the host until a condition holds or
 * nothing is in flight. Teardown settles and unmounts before the server stops.
 */
#include "screens/support/screen_fixture.h"

#include "llm/client.h"
#include "state/global_state.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace kestrune::testing {
namespace {

db::Database open_database(const TestStore& store) {
  auto database = db::Database::open(store.file());
  if (!database) ADD_FAILURE() << database.error().to_string();
  return std::move(*database);
}

}  // namespace

// store_ is declared before database_, so the store is constructed before its file is opened.
ScreenFixture::ScreenFixture() : database_(open_database(store_)) {
  server_.set_default("/api/tags", FakeReply::tags({"llama3:latest", "qwen2.5:7b-instruct"}));
}

ScreenFixture::~ScreenFixture() {
  // Jobs on the blocking pool post back into the host: let them land first.
  host_.run_until_settled();
  host_.unmount();
  server_.stop();
}

void ScreenFixture::mount(ui::Element (*screen)()) {
  const std::string url = server_.base_url();
  host_.mount(ui::component(state::StateProvider, state::StateProviderProps{ui::component(screen), database_, [url] {
                                                                              return std::make_shared<llm::Client>(url);
                                                                            }}));
}

std::function<void()> ScreenFixture::hold_database() {
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  // The worker blocks here until the release sets the promise. Call the release once: a second
  // set_value throws.
  database_.post([opened](db::Connection&) { opened.wait(); });
  return [gate] { gate->set_value(); };
}

bool ScreenFixture::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return host_.run_until(done, limit);
}

void ScreenFixture::settle() {
  // Every database job and blocking call the screen started has come back.
  EXPECT_TRUE(host_.run_until_settled());
}

}  // namespace kestrune::testing
