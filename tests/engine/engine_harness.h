// A whole engine on real parts: a migrated database file in a temp folder
// (catalogue emptied, so each test adds the agents and supervisors it needs),
// the fake model server with one answer slot for the router and one for every
// other chat call, and engine options that point the model list at that server
// and the attachment paths at the temp folder.
#pragma once

#include "backend/execution_runs.h"
#include "backend/models.h"
#include "db/database.h"
#include "engine/engine_services.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

using Json = nlohmann::ordered_json;

class EngineHarness {
 public:
  // `keep_catalogue`: the agents and supervisors that the migrations seed stay.
  explicit EngineHarness(bool keep_catalogue = false);
  ~EngineHarness();

  db::Database& db() { return db_; }
  FakeModelServer& server() { return server_; }
  const TempDir& dir() const { return dir_; }
  engine::EngineOptions& options() { return options_; }
  engine::EngineServices services() const;

  // Answers: the router's calls (system text = the router prompt) and every
  // other chat call; a function sees the request body. Unset: HTTP 500.
  void answer_router(FakeReply reply);
  void answer_chat(FakeReply reply);
  void answer_chat(std::function<FakeReply(const Json& body)> answer);

  void exec(const std::string& sql);
  void setting(const std::string& key, const std::string& value);
  int64_t scalar(const std::string& sql);
  int64_t conversation();
  int64_t message(int64_t conversation_id, const std::string& role, const std::string& content);
  // The file is written under the temp folder when `bytes` is given; the row
  // stores `stored_path` as given.
  int64_t attachment(int64_t message_id, const std::string& filename, const std::string& stored_path,
                     const std::string& content_type, const std::optional<std::string>& bytes = std::nullopt);
  std::optional<std::string> extracted_content(int64_t attachment_id);
  void add_agent(const std::string& name, const std::string& domain, const std::string& model,
                 const std::string& instructions);
  void add_supervisor(const std::string& domain, const std::optional<std::string>& keywords, int priority = 0,
                      const std::optional<std::string>& artifact_keywords = std::nullopt,
                      bool skip_if_artifacts = false, const std::optional<std::string>& instructions = std::nullopt);

  // process_user_query on a private io_context.
  std::string ask(int64_t conversation_id, const std::string& query);

  std::vector<backend::ExecutionRunRecord> runs();
  std::vector<backend::ExecutionEventRecord> events(int64_t run_id);
  // Bodies of the /api/chat requests, in order, split by caller.
  std::vector<Json> router_requests() const;
  std::vector<Json> other_chat_requests() const;

 private:
  FakeReply answer(const FakeRequest& request);

  TempDir dir_;
  db::Database db_;
  FakeModelServer server_;
  backend::ModelLister lister_;
  engine::EngineOptions options_;
  mutable std::mutex mu_;
  std::optional<FakeReply> router_reply_;
  std::function<FakeReply(const Json&)> chat_answer_;
};

// The system text of a chat request body, or "".
std::string system_text(const Json& body);
// The last message of a chat request body.
const Json& last_message(const Json& body);

// Prepends a folder to PATH for the test's lifetime (the engine finds
// tesseract on PATH), or replaces PATH with it alone.
class ScopedPath {
 public:
  ScopedPath(const std::filesystem::path& dir, bool replace);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Writes an executable shell script named `name` into `dir`.
void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body);

}  // namespace kestrune::testing
