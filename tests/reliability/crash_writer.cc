// The crash-safety test's writer: opens the database the way the program does
// and stores messages, runs and events in a loop through the data-access
// functions on the database worker, printing "<table> <id>" after each write
// has returned. The test kills it with SIGKILL at a random moment. It stops by
// itself after a while, so that it never outlives a test that failed to kill it.
#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "startup/init.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace kestrune;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATABASE_FILE\n", argv[0]);
    return 2;
  }
  db::InitOptions options;
  options.database_file = argv[1];
  options.list_models = [] { return std::vector<std::string>{}; };
  auto db = db::init_database(options);
  if (!db) {
    std::fprintf(stderr, "open failed: %s\n", db.error().to_string().c_str());
    return 1;
  }
  std::printf("open\n");
  std::fflush(stdout);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int64_t conversation = 0;
  for (int i = 0; std::chrono::steady_clock::now() < give_up; ++i) {
    if (i % 8 == 0) {
      auto c = db->call(
          [&](db::Connection& conn) { return backend::create_conversation(conn, "crash " + std::to_string(i)); });
      if (!c) return 1;
      conversation = *c;
      std::printf("conversations %lld\n", static_cast<long long>(conversation));
    }
    const std::string text = "message " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 50) * 20, 'x');
    auto m = db->call([&](db::Connection& conn) {
      return backend::add_message(conn, conversation, i % 2 == 0 ? "user" : "assistant", text, false);
    });
    if (!m) return 1;
    std::printf("messages %lld\n", static_cast<long long>(*m));
    const int64_t run = db->next_id();
    if (!db->call([&](db::Connection& conn) { return backend::insert_execution_run(conn, run, conversation, text); }))
      return 1;
    std::printf("execution_runs %lld\n", static_cast<long long>(run));
    for (int seq = 1; seq <= 3; ++seq) {
      const backend::ExecutionEventRecord event{
          .run_id = run, .sequence = seq, .event_type = "step", .status = "info", .message = text};
      auto e = db->call([&](db::Connection& conn) { return backend::insert_execution_event(conn, event); });
      if (!e) return 1;
      std::printf("execution_events %lld:%d\n", static_cast<long long>(run), seq);
    }
    std::fflush(stdout);
  }
  return 0;
}
