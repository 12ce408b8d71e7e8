// A screen mounted in the in-process host below a real GlobalState: a seeded
// database file, and a model-server client of the fake server.
#pragma once

#include "backend/settings.h"
#include "db/database.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "state/global_state.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kestrune::testing {

class StoredScreenTest : public ::testing::Test {
 protected:
  StoredScreenTest() : database(*db::Database::open(store.file())) {}

  // Leaves the screen from inside the executor, as the app does: a task
  // cancelled from outside it could be woken after its frame is gone.
  void TearDown() override {
    boost::asio::post(host.io(), [this] { host.runtime().unmount(); });
    host.run_until_idle();
  }

  void mount(ui::Element (*screen)()) {
    const std::string url = server.base_url();
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(screen), database,
                                                       [url] { return std::make_shared<llm::Client>(url); }}));
  }
  // Runs the host until `done` holds, letting database and pool jobs finish.
  bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return host.run_until(done, limit);
  }
  std::string stored(const std::string& key) {
    return database.call([&](db::Connection& c) { return backend::get_setting(c, key); });
  }
  void store_setting(const std::string& key, const std::string& value) {
    database.call([&](db::Connection& c) { ASSERT_TRUE(backend::set_setting(c, key, value)); });
  }
  std::string text_of(const std::string& test_id) { return host.find_by_test_id(test_id).text(); }

  TestStore store;
  FakeModelServer server;
  db::Database database;
  ui::TestHost host;
};

}  // namespace kestrune::testing
