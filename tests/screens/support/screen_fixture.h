// A screen mounted the way the app mounts it: below StateProvider, over a
// real migrated database file, with a model-server client that talks to the
// fake model server (which lists two models). Waits poll the host, because
// database jobs finish on the database worker's thread.
#pragma once

#include "db/database.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"
#include "ui/test_host.h"

#include <chrono>
#include <functional>
#include <string>

namespace kestrune::testing {

class ScreenFixture {
 public:
  ScreenFixture();
  ~ScreenFixture();

  void mount(ui::Element (*screen)());
  ui::TestHost& host() { return host_; }
  TestStore& store() { return store_; }
  db::Database& database() { return database_; }
  FakeModelServer& server() { return server_; }

  // Holds the database worker until the returned release is called, so that
  // a screen can be seen before its first load.
  std::function<void()> hold_database();
  // Runs the host until `done` holds; false after `limit`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Runs until no database job or blocking call is in flight.
  void settle();

  ui::ElementRef id(std::string_view test_id) { return host_.find_by_test_id(test_id); }
  std::string text(std::string_view test_id) { return host_.find_by_test_id(test_id).text(); }

 private:
  TestStore store_;
  db::Database database_;
  FakeModelServer server_;
  ui::TestHost host_;
};

}  // namespace kestrune::testing
