// A migrated database file with a second handle for the code under test, a
// scripted stand-in for the engine, and a way to run a coroutine to its end.
#pragma once

#include "backend/workflows.h"
#include "db/async.h"
#include "db/database.h"
#include "fixtures/test_store.h"
#include "screens/workflows/workflow_run.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::workflows::testing {

template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  // Kept in a named variable because the coroutine reaches its captures through the lambda object,
  // which must live until io.run() returns.
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(io, body(), [&](std::exception_ptr e) { failure = e; });
  io.run();
  // Comes before the result is read: after a throw, out is still empty.
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

// What the stand-in engine does for one query.
struct CannedRun {
  std::string reply = "reply";
  // The execution run it records; none records no row.
  std::optional<std::string> status = "completed";
  // Goes into the run's row, while the caller receives reply, so a script can make the two differ.
  std::optional<std::string> final_response = std::nullopt;
  std::optional<std::string> error_message = std::nullopt;
  // Whether it tells the caller its run's id.
  bool reports_id = true;
};

class WorkflowStore {
 public:
  WorkflowStore() {
    // A constructor can't use gtest's fatal assertions, so a failed open throws.
    auto opened = db::Database::open(store.file());
    if (!opened) throw std::runtime_error(opened.error().to_string());
    db.emplace(std::move(*opened));
  }

  db::Database& database() { return *db; }

  int64_t add_workflow(const std::string& name, const std::string& updated_at = "2026-01-01 10:00:00",
                       const std::string& created_at = "2026-01-01 09:00:00") {
    // One counter serves both tables: a workflow gets 1000 and its first step 1001, so swapped ids
    // can't match by accident.
    const int64_t id = next++;
    auto st = db::execute(store.conn(), "INSERT INTO workflows (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
                          id, name, created_at, updated_at);
    EXPECT_TRUE(st) << st.error().to_string();
    return id;
  }
  int64_t add_step(int64_t workflow_id, int64_t order, const std::string& name, bool enabled = true,
                   const std::string& created_at = "2026-01-01 09:00:00", const std::string& prompt = "do it") {
    const int64_t id = next++;
    auto st = db::execute(store.conn(),
                          "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt, enabled, created_at) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)",
                          id, workflow_id, order, name, prompt, enabled, created_at);
    EXPECT_TRUE(st) << st.error().to_string();
    return id;
  }

  // An engine that answers from `script` in order and records the prompts.
  engine::QueryRunner engine(std::vector<CannedRun> script) {
    script_ = std::move(script);
    prompts.clear();
    return [this](db::Database handle, llm::Client, std::string query, int64_t conversation_id,
                  engine::EngineOptions options) -> boost::asio::awaitable<engine::QueryOutcome> {
      // The number of prompts so far is the script position, so this must precede the push_back.
      // With one scripted entry and two steps, the second step gets the default: "reply",
      // completed.
      const CannedRun canned = prompts.size() < script_.size() ? script_[prompts.size()] : CannedRun{};
      prompts.push_back(query);
      engine::QueryOutcome outcome{canned.reply, std::nullopt};
      if (canned.status) {
        const int64_t run_id = handle.next_id();
        if (canned.reports_id) outcome.run_id = run_id;
        // Called before the row is written, so a listener hears the id first.
        if (canned.reports_id && options.on_run_opened) options.on_run_opened(run_id);
        auto write = [&](db::Connection& c) {
          return db::execute(c,
                             "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, "
                             "error_message) VALUES (?, ?, ?, ?, ?, ?)",
                             run_id, conversation_id, query, *canned.status, canned.final_response,
                             canned.error_message);
        };
        // Awaited so that the row is in place before the outcome is returned.
        auto written = co_await db::run(handle, write);
        EXPECT_TRUE(written);
      }
      co_return outcome;
    };
  }

  Result<int64_t> run(int64_t workflow_id, std::vector<CannedRun> script = {}) {
    return run_sync(run_workflow(*db, llm::Client("http://127.0.0.1:9"), workflow_id, engine(std::move(script))));
  }

  std::vector<backend::WorkflowRunRecord> runs(int64_t workflow_id) {
    auto r = backend::list_workflow_runs(store.conn(), workflow_id);
    EXPECT_TRUE(r);
    return r ? *r : std::vector<backend::WorkflowRunRecord>{};
  }
  std::vector<backend::WorkflowStepRunRecord> step_runs(int64_t run_id) {
    auto r = backend::list_workflow_step_runs(store.conn(), run_id);
    EXPECT_TRUE(r);
    return r ? *r : std::vector<backend::WorkflowStepRunRecord>{};
  }

  // Declared before db, so the second handle is destroyed first.
  kestrune::testing::TestStore store;
  std::optional<db::Database> db;
  std::vector<std::string> prompts;

 private:
  std::vector<CannedRun> script_;
  int64_t next = 1000;
};

}  // namespace kestrune::screens::workflows::testing
