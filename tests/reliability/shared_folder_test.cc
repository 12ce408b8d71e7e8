// Several processes of the built program on one folder at once: two starting
// together in a fresh folder both answer, and many answering queries at the
// same time store every run and every event of their traces.
#include "db/connection.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::ProgramRun;
using testing::TempDir;

// Runs the program once per argument list, all at the same time.
std::vector<ProgramRun> run_together(const TempDir& dir, const std::vector<std::vector<std::string>>& arg_lists) {
  std::vector<ProgramRun> runs(arg_lists.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < arg_lists.size(); ++i) {
    threads.emplace_back([&, i] { runs[i] = testing::run_program_in(dir.path(), KESTRUNE_PROGRAM, arg_lists[i]); });
  }
  for (auto& t : threads) t.join();
  return runs;
}

int64_t scalar(db::Connection& c, const std::string& sql) {
  auto r = db::query_one(c, sql, [](const db::Row& row) { return row.i64_at(0); });
  return r && *r ? **r : -1;
}

std::string integrity(db::Connection& c) {
  auto r = db::query_one(c, "PRAGMA integrity_check", [](const db::Row& row) { return row.text_at(0); });
  return r && *r ? **r : "unreadable";
}

// Without one lock around migrations and seeding, half of such pairs failed
// with "UNIQUE constraint failed" or "duplicate column name".
TEST(SharedFolder, TwoProcessesStartingTogetherInAFreshFolderBothAnswer) {
  for (int attempt = 0; attempt < 12; ++attempt) {
    TempDir dir;
    auto runs = run_together(dir, {{"info"}, {"info"}});
    for (const auto& r : runs) {
      ASSERT_FALSE(r.timed_out) << "attempt " << attempt;
      ASSERT_EQ(r.status, 0) << "attempt " << attempt << ": " << r.err << r.out.substr(0, 300);
      EXPECT_NE(r.out.find("KESTRUNE AGENT SYSTEM CONFIGURATION"), std::string::npos) << r.out.substr(0, 300);
    }
    auto conn = db::Connection::open(dir / "kestrune.db");
    ASSERT_TRUE(conn);
    EXPECT_EQ(integrity(*conn), "ok");
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM settings"), 24);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM schema_migrations WHERE success"),
              scalar(*conn, "SELECT COUNT(*) FROM schema_migrations"));
  }
}

// 48 queries, 16 processes at a time: every process used to draw the same
// row ids, and the inserts that collided were dropped without a word.
TEST(SharedFolder, ManyProcessesAtOnceStoreEveryRunAndEvent) {
  FakeModelServer server(11434);
  server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct"}));
  server.set_default("/api/chat", FakeReply::chat("fine"));
  TempDir dir;
  // One query first: the folder is set up and one run shows how many events
  // a run of this kind writes.
  ProgramRun first = testing::run_program_in(dir.path(), KESTRUNE_PROGRAM, {"first", "question"});
  ASSERT_EQ(first.status, 0) << first.err;
  int64_t events_per_run = 0;
  {
    auto conn = db::Connection::open(dir / "kestrune.db");
    ASSERT_TRUE(conn);
    events_per_run = scalar(*conn, "SELECT COUNT(*) FROM execution_events");
    ASSERT_GT(events_per_run, 0);
  }
  constexpr int kWaves = 3;
  constexpr int kProcesses = 16;
  std::set<std::string> asked;
  for (int wave = 0; wave < kWaves; ++wave) {
    std::vector<std::vector<std::string>> args;
    for (int p = 0; p < kProcesses; ++p) {
      args.push_back({"question", std::to_string(wave * kProcesses + p)});
      asked.insert("question " + std::to_string(wave * kProcesses + p));
    }
    for (const auto& r : run_together(dir, args)) {
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("FINAL RESULT"), std::string::npos) << r.out.substr(0, 300) << r.err;
      EXPECT_EQ(r.err.find("could not be stored"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("could not be stored"), std::string::npos) << r.out.substr(0, 300);
    }
  }
  auto conn = db::Connection::open(dir / "kestrune.db");
  ASSERT_TRUE(conn);
  EXPECT_EQ(integrity(*conn), "ok");
  const int64_t runs = 1 + kWaves * kProcesses;
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM execution_runs"), runs);
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM execution_events"), runs * events_per_run);
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM execution_runs WHERE error_message IS NOT NULL"), 0);
  // Every run of the waves is its own question, with its whole trace.
  auto per_run = db::query(
      *conn,
      "SELECT r.user_query, COUNT(e.id) FROM execution_runs r LEFT JOIN execution_events e ON e.run_id = r.id "
      "GROUP BY r.id",
      [](const db::Row& r) { return std::pair(r.text_at(0), r.i64_at(1)); });
  ASSERT_TRUE(per_run);
  std::set<std::string> stored;
  for (const auto& [query, events] : *per_run) {
    EXPECT_EQ(events, events_per_run) << query;
    stored.insert(query);
  }
  stored.erase("first question");
  EXPECT_EQ(stored, asked);
}

}  // namespace
}  // namespace kestrune
