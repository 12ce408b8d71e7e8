// The interrupted-run test's child: starts the way the program does (with run
// owner files under the given folder), then asks one query of a model server
// of its own that never answers the chat, so the run stays "running" until the
// test kills the child. It prints "conversation <id>" once the query is on its
// way, and gives up by itself after a while, so that it never outlives a test
// that failed to kill it.
#include "backend/conversations.h"
#include "backend/models.h"
#include "engine/engine_entry.h"
#include "engine/routing.h"
#include "fixtures/fake_model_server.h"
#include "startup/init.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace kestrune;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DATABASE_FILE RUN_OWNERS_FOLDER\n", argv[0]);
    return 2;
  }
  testing::FakeModelServer server;
  server.set_default("/api/tags", testing::FakeReply::tags({"qwen2.5:7b-instruct"}));
  server.on([](const testing::FakeRequest& r) -> std::optional<testing::FakeReply> {
    if (r.path != "/api/chat") return std::nullopt;
    const auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
    if (body.is_object() && body["messages"][0].value("content", "") == engine::kRouterPrompt) {
      return testing::FakeReply::chat(
          R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Chat."})");
    }
    testing::FakeReply hang;
    hang.hang = true;
    return hang;
  });

  db::InitOptions options;
  options.database_file = argv[1];
  options.run_owners_root = argv[2];
  options.list_models = [] { return std::vector<std::string>{}; };
  auto db = db::init_database(options);
  if (!db) {
    std::fprintf(stderr, "open failed: %s\n", db.error().to_string().c_str());
    return 1;
  }
  auto conversation = db->call([](db::Connection& c) { return backend::create_conversation(c, "interrupted"); });
  if (!conversation) return 1;
  if (!db->call([&](db::Connection& c) { return backend::add_message(c, *conversation, "user", "hello", false); })) {
    return 1;
  }
  std::printf("conversation %lld\n", static_cast<long long>(*conversation));
  std::fflush(stdout);

  std::thread give_up([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(3);
  });
  give_up.detach();
  backend::ModelLister lister(server.base_url());
  engine::EngineOptions engine_options;
  engine_options.models = &lister;
  engine::process_user_query_blocking(*db, llm::Client(server.base_url()), "hello", *conversation, engine_options);
  return 0;
}
