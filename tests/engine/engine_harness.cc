/*
 * Drives the engine against a real database and a scripted HTTP model server, so a test can seed
 * rows, ask a question and then read back what was stored and sent. Seeding helpers write through
 * db_.call, ask runs one query to its end, and the readers look at the run tables and at the
 * server's request log. The chat handler and the tests share two answer slots, so both sides take
 * mu_ around them. Answers and rows must be in place before ask, since the engine meets them
 * during that call.
 */
#include "engine_harness.h"

#include "fixtures/test_store.h"

#include "backend/conversations.h"
#include "backend/row_decode.h"
#include "backend/settings.h"
#include "db/migration.h"
#include "engine/engine_entry.h"
#include "engine/routing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kestrune::testing {

namespace {

// Turns an error into an exception, because gtest's ASSERT macros return without a value and
// cannot be used in helpers that return an id or a list. The exception leaves the test body too,
// whereas a failed ASSERT in exec or setting leaves only that helper.
template <class T>
T value_or_fail(Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}

}  // namespace

EngineHarness::EngineHarness(bool keep_catalogue)
    : db_(open_migrated_database(dir_ / "kestrune.db")), lister_(server_.base_url()) {
  if (!keep_catalogue) {
    exec(kClearCatalogueSql);
  }
  server_.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest", "qwen2-vl:7b-instruct"}));
  server_.on([this](const FakeRequest& r) -> std::optional<FakeReply> {
    if (r.path != "/api/chat") return std::nullopt;
    return answer(r);
  });
  options_.models = &lister_;
  options_.base_dir = dir_.path();
  options_.router_deadline = std::chrono::seconds(2);
}

// The chat handler captures this and reads mu_ and both answer slots, which are declared after
// server_ and so are destroyed before it. Stopping the server here happens while those members
// still exist.
EngineHarness::~EngineHarness() { server_.stop(); }

engine::EngineServices EngineHarness::services() const {
  return engine::EngineServices{db_, llm::Client(server_.base_url()), options_, std::nullopt};
}

FakeReply EngineHarness::answer(const FakeRequest& request) {
  // Malformed JSON gives a discarded value instead of an exception; system_text returns "" for it,
  // so such a request takes the chat branch.
  const Json body = Json::parse(request.body, nullptr, false);
  std::lock_guard lock(mu_);
  if (system_text(body) == engine::kRouterPrompt) {
    return router_reply_ ? *router_reply_ : FakeReply::json(R"({"error":"no router answer"})", 500);
  }
  // The function runs with mu_ held, so two calls to it never overlap. It must not call
  // answer_router or answer_chat itself, because a std::mutex cannot be locked twice by one
  // thread.
  if (chat_answer_) return chat_answer_(body);
  return FakeReply::json(R"({"error":"no chat answer"})", 500);
}

void EngineHarness::answer_router(FakeReply reply) {
  std::lock_guard lock(mu_);
  router_reply_ = std::move(reply);
}

void EngineHarness::answer_chat(FakeReply reply) {
  // The lambda keeps its own copy of the reply and returns it for every later call, so one setting
  // serves a whole test.
  answer_chat([reply](const Json&) { return reply; });
}

void EngineHarness::answer_chat(std::function<FakeReply(const Json&)> answer) {
  std::lock_guard lock(mu_);
  chat_answer_ = std::move(answer);
}

void EngineHarness::exec(const std::string& sql) {
  auto st = db_.call([&](db::Connection& c) { return c.exec(sql); });
  ASSERT_TRUE(st) << st.error().to_string() << "\n" << sql;
}

void EngineHarness::setting(const std::string& key, const std::string& value) {
  auto st = db_.call([&](db::Connection& c) { return backend::set_setting(c, key, value); });
  ASSERT_TRUE(st) << st.error().to_string();
}

// Gives -1 both when the query fails and when it returns no row, so use it for values that cannot
// be -1, such as counts.
int64_t EngineHarness::scalar(const std::string& sql) {
  auto r = db_.call(
      [&](db::Connection& c) { return db::query_one(c, sql, [](const db::Row& row) { return row.i64_at(0); }); });
  return r && *r ? **r : -1;
}

int64_t EngineHarness::conversation() {
  return value_or_fail(db_.call([](db::Connection& c) { return backend::create_conversation(c, "Test"); }));
}

int64_t EngineHarness::message(int64_t conversation_id, const std::string& role, const std::string& content) {
  // Plain insert: the engine reads what callers stored, without the recorder's side work.
  return value_or_fail(db_.call([&](db::Connection& c) -> Result<int64_t> {
    // Rows of one second load in id order, which is insertion order.
    return backend::insert_with_new_id(c,
                                       "INSERT INTO messages (id, conversation_id, role, content) VALUES (?, ?, ?, ?)",
                                       conversation_id, role, content);
  }));
}

int64_t EngineHarness::attachment(int64_t message_id, const std::string& filename, const std::string& stored_path,
                                  const std::string& content_type, const std::optional<std::string>& bytes) {
  if (bytes) {
    // The leading slash has to go: joining a path with an absolute one drops the left side, so
    // "/uploads/a.txt" would land outside the temp folder, while "uploads/a.txt" stays under it.
    std::string relative = stored_path.starts_with('/') ? stored_path.substr(1) : stored_path;
    std::filesystem::create_directories((dir_ / relative).parent_path());
    dir_.write(relative, *bytes);
  }
  // Without bytes no file is created and the row says size 0, which lets a test describe an
  // attachment whose file is absent.
  const int64_t size = bytes ? static_cast<int64_t>(bytes->size()) : 0;
  return value_or_fail(db_.call([&](db::Connection& c) {
    return backend::add_attachment(c, message_id, filename, stored_path, content_type, size);
  }));
}

std::optional<std::string> EngineHarness::extracted_content(int64_t attachment_id) {
  auto r = db_.call([&](db::Connection& c) {
    return db::query_one(
        c, "SELECT extracted_content FROM attachments WHERE id = ?",
        [](const db::Row& row) { return row.opt_text("extracted_content"); }, attachment_id);
  });
  // The outer optional is the row and the inner one the column, so a failed query, an unknown id
  // and a NULL column all come back as nullopt.
  return r && *r ? **r : std::nullopt;
}

void EngineHarness::add_agent(const std::string& name, const std::string& domain, const std::string& model,
                              const std::string& instructions) {
  auto st = db_.call([&](db::Connection& c) {
    return db::execute(c,
                       "INSERT INTO agents (id, name, description, instructions, model, domain, version) VALUES (?, ?, "
                       "'', ?, ?, ?, '1.0.0')",
                       c.next_id(), name, instructions, model, domain);
  });
  ASSERT_TRUE(st) << st.error().to_string();
}

void EngineHarness::add_supervisor(const std::string& domain, const std::optional<std::string>& keywords, int priority,
                                   const std::optional<std::string>& artifact_keywords, bool skip_if_artifacts,
                                   const std::optional<std::string>& instructions) {
  auto st = db_.call([&](db::Connection& c) {
    return db::execute(c,
                       "INSERT INTO supervisors (id, name, domain, fast_path_keywords, routing_priority, "
                       "artifact_fast_path_keywords, skip_fast_path_if_artifacts, instructions) VALUES (?, ?, ?, ?, ?, "
                       "?, ?, ?)",
                       c.next_id(), domain + " supervisor", domain, keywords, priority, artifact_keywords,
                       skip_if_artifacts, instructions);
  });
  ASSERT_TRUE(st) << st.error().to_string();
}

std::string EngineHarness::ask(int64_t conversation_id, const std::string& query) {
  return engine::process_user_query_blocking(db_, llm::Client(server_.base_url()), query, conversation_id, options_);
}

std::vector<backend::ExecutionRunRecord> EngineHarness::runs() {
  return value_or_fail(db_.call([](db::Connection& c) {
    // The id breaks ties between runs with the same start time, which keeps the order stable.
    return backend::query_rows(c, "SELECT * FROM execution_runs ORDER BY started_at, id", backend::read_execution_run);
  }));
}

std::vector<backend::ExecutionEventRecord> EngineHarness::events(int64_t run_id) {
  return value_or_fail(db_.call([&](db::Connection& c) { return backend::list_execution_events(c, run_id); }));
}

std::vector<Json> EngineHarness::router_requests() const {
  std::vector<Json> out;
  for (const auto& r : server_.requests()) {
    if (r.path != "/api/chat") continue;
    Json body = Json::parse(r.body, nullptr, false);
    if (system_text(body) == engine::kRouterPrompt) out.push_back(std::move(body));
  }
  return out;
}

std::vector<Json> EngineHarness::other_chat_requests() const {
  std::vector<Json> out;
  for (const auto& r : server_.requests()) {
    if (r.path != "/api/chat") continue;
    Json body = Json::parse(r.body, nullptr, false);
    // Exact opposite of the test in router_requests, so each chat request lands in one of the two
    // lists; a body that did not parse lands here.
    if (system_text(body) != engine::kRouterPrompt) out.push_back(std::move(body));
  }
  return out;
}

std::string system_text(const Json& body) {
  // The key is checked first because operator[] on a const JSON object does not insert a missing
  // key and must not be used with one.
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) return "";
  const Json& first = body["messages"][0];
  return first.value("role", "") == "system" ? first.value("content", "") : "";
}

// The result refers into body, so body must outlive it and its message list must not be empty.
const Json& last_message(const Json& body) { return body.at("messages").back(); }

ScopedPath::ScopedPath(const std::filesystem::path& dir, bool replace) {
  // Copied into a string at once, since the pointer from getenv may stop being valid after setenv.
  if (const char* old = std::getenv("PATH")) previous_ = old;
  std::string path = dir.string();
  // With "/tmp/bin" and an old PATH of "/usr/bin" this gives "/tmp/bin:/usr/bin", so the test's
  // programs are found first. If PATH was unset no colon is added, as an empty entry would mean
  // the current folder.
  if (!replace && previous_) path += ":" + *previous_;
  ::setenv("PATH", path.c_str(), 1);
}

ScopedPath::~ScopedPath() {
  if (previous_) {
    ::setenv("PATH", previous_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  std::filesystem::create_directories(dir);
  const auto file = dir / name;
  {
    // The inner block closes the stream before the script can be run: the text is flushed by then,
    // and Linux refuses to execute a file that is still open for writing.
    std::ofstream out(file);
    out << "#!/bin/sh\n" << body;
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace kestrune::testing
