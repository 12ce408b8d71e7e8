// The chat screen in the in-process host over a real migrated database in a
// temp working folder, with the fake model server answering the title model,
// the router and the chat. UI timers run on the manual clock.
#pragma once

#include "db/database.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "ui/test_host.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>

namespace kestrune::testing {

class ChatHarness {
 public:
  ChatHarness();
  ~ChatHarness();

  void mount();
  void unmount();
  // Lets in-flight database and pool work land on the executor.
  void settle();
  // Runs the host until `done` holds (database and HTTP work run on other threads).
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

  void exec(const std::string& sql);
  int64_t scalar(const std::string& sql);
  std::string text(const std::string& sql);

  // Answers of the fake server; the title model answers "Bar Chart Request" unless set.
  void answer_title(FakeReply reply) { title_reply = std::move(reply); }
  void answer_chat(FakeReply reply) { chat_reply = std::move(reply); }
  // Holds the chat answer (not the title or the route) until released.
  void hold_chat() { chat_gate = chat_release.get_future().share(); }
  void release_chat() { chat_release.set_value(); }
  // Holds the title model's answer until released.
  void hold_title() { title_gate = title_release.get_future().share(); }
  void release_title() { title_release.set_value(); }

  void type(const std::string& text);
  void press_enter(bool shift = false);
  std::string composer_text();
  // A click delivered as the window delivers it: from a handler of the UI
  // executor (cancellations started there take effect at once).
  void click_from_loop(const ui::ElementRef& element);

  TempDir dir;
  ScopedCwd cwd{dir.path()};
  FakeModelServer server;
  db::Database db;
  ui::TestHost host;
  FakeReply title_reply;
  FakeReply chat_reply;
  std::promise<void> chat_release;
  std::optional<std::shared_future<void>> chat_gate;
  std::promise<void> title_release;
  std::optional<std::shared_future<void>> title_gate;
};

}  // namespace kestrune::testing
