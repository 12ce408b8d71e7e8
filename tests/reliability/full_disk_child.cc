// The full-disk test's child, run inside a private mount namespace with its
// folder on a small tmpfs. "query": fills the disk to 500 KB free, asks one
// query whose reply is 2 MB, tries to store the reply as the chat does, and
// ends without ever having room again. "restart": frees the room and starts
// the way the program does. Each phase prints "key value" lines.
#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/models.h"
#include "engine/engine_entry.h"
#include "engine/routing.h"
#include "fixtures/fake_model_server.h"
#include "startup/init.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

constexpr size_t kFreeBytes = 500 * 1024;

// Fills the folder's file system, then frees kFreeBytes of it.
bool fill_leaving_500k(const fs::path& filler) {
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  if (!f) return false;
  const std::string block(64 * 1024, 'x');
  size_t written = 0;
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) written += block.size();
  std::fclose(f);
  std::error_code ec;
  const auto size = fs::file_size(filler, ec);
  if (ec || size < kFreeBytes) return false;
  fs::resize_file(filler, size - kFreeBytes, ec);
  return !ec;
}

db::InitOptions options_for(const fs::path& dir, const std::string& owners) {
  db::InitOptions options;
  options.database_file = dir / "kestrune.db";
  options.run_owners_root = owners;
  options.list_models = [] { return std::vector<std::string>{}; };
  return options;
}

void print_run(db::Database& db) {
  auto rows = db.call([](db::Connection& c) {
    return backend::query_rows(c, "SELECT * FROM execution_runs ORDER BY id", &backend::read_execution_run);
  });
  if (!rows || rows->empty()) {
    std::printf("run none\n");
    return;
  }
  std::printf("run_status %s\n", rows->back().status.c_str());
  std::printf("run_error %s\n", rows->back().error_message.value_or("").c_str());
}

int query(const fs::path& dir, const std::string& owners) {
  testing::FakeModelServer server;
  server.set_default("/api/tags", testing::FakeReply::tags({"qwen2.5:7b-instruct"}));
  const std::string big(2 * 1024 * 1024, 'r');
  server.on([&](const testing::FakeRequest& r) -> std::optional<testing::FakeReply> {
    if (r.path != "/api/chat") return std::nullopt;
    const auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
    if (body.is_object() && body["messages"][0].value("content", "") == engine::kRouterPrompt) {
      return testing::FakeReply::chat(
          R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Chat."})");
    }
    return testing::FakeReply::chat(big);
  });
  auto db = db::init_database(options_for(dir, owners));
  if (!db) {
    std::printf("open_failed %s\n", db.error().to_string().c_str());
    return 1;
  }
  auto conversation = db->call([](db::Connection& c) { return backend::create_conversation(c, "full disk"); });
  if (!conversation) return 1;
  if (!db->call([&](db::Connection& c) { return backend::add_message(c, *conversation, "user", "hello", false); })) {
    return 1;
  }
  if (!fill_leaving_500k(dir / "filler")) {
    std::printf("fill_failed\n");
    return 1;
  }
  backend::ModelLister lister(server.base_url());
  engine::EngineOptions engine_options;
  engine_options.models = &lister;
  const std::string reply =
      engine::process_user_query_blocking(*db, llm::Client(server.base_url()), "hello", *conversation, engine_options);
  std::printf("reply_bytes %zu\n", reply.size());
  auto stored =
      db->call([&](db::Connection& c) { return backend::add_message(c, *conversation, "assistant", reply, false); });
  std::printf("reply_stored %s\n", stored ? "yes" : stored.error().message().c_str());
  print_run(*db);
  std::fflush(stdout);
  std::_Exit(0);  // no room came back: the run is left as the failed close left it
}

int restart(const fs::path& dir, const std::string& owners) {
  std::error_code ec;
  fs::remove(dir / "filler", ec);
  auto db = db::init_database(options_for(dir, owners));
  if (!db) {
    std::printf("open_failed %s\n", db.error().to_string().c_str());
    return 1;
  }
  print_run(*db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s query|restart FOLDER RUN_OWNERS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string phase = argv[1];
  if (phase == "query") return query(argv[2], argv[3]);
  if (phase == "restart") return restart(argv[2], argv[3]);
  return 2;
}
