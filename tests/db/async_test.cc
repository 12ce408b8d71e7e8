#include "db/async.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace kestrune::db {
namespace {

TEST(DatabaseRun, RunsOnTheWorkerAndResumesOnTheCaller) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  Database db = Database::adopt(std::move(*conn));
  boost::asio::io_context io;
  std::vector<std::string> seen;
  std::thread::id resumed;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        for (int i = 0; i < 50; ++i) {
          // Captures that own memory: the job must be destroyed exactly once.
          std::string label = "row " + std::to_string(i) + std::string(64, 'x');
          auto job = [label, &db](Connection&) {
            EXPECT_TRUE(db.on_worker_thread());
            return label;
          };
          std::string got = co_await run(db, std::move(job));
          seen.push_back(std::move(got));
        }
        co_await run(db, [](Connection& c) { EXPECT_TRUE(c.exec("CREATE TABLE t (x)")); });
        resumed = std::this_thread::get_id();
      },
      boost::asio::detached);
  io.run();
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_EQ(seen[49].substr(0, 6), "row 49");
  EXPECT_EQ(resumed, std::this_thread::get_id());
}

TEST(DatabaseRun, ExceptionsOfTheJobReachTheCoroutine) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  Database db = Database::adopt(std::move(*conn));
  boost::asio::io_context io;
  std::string caught;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        try {
          co_await run(db, [](Connection&) -> int { throw std::runtime_error("job failed"); });
        } catch (const std::exception& e) {
          caught = e.what();
        }
      },
      boost::asio::detached);
  io.run();
  EXPECT_EQ(caught, "job failed");
}

// When a job holds the last handle, the worker is left to finish on its own:
// its queue and connection must outlive the handle (the sanitizer suite sees
// a use after free otherwise), and the connection still closes in the end
// (SQLite removes the write-ahead log when the last connection closes).
TEST(DatabaseHandle, TheLastHandleMayDieInsideAJob) {
  for (int round = 0; round < 50; ++round) {
    testing::TempDir dir;
    const auto file = dir / "x.db";
    auto db = Database::open(file);
    ASSERT_TRUE(db) << db.error().to_string();
    std::promise<void> dropped, wrote;
    auto outer_gone = dropped.get_future().share();
    auto written = wrote.get_future();
    db->post([copy = *db, outer_gone, &wrote](Connection& c) {
      outer_gone.wait();  // the job's own copy is now the last handle
      EXPECT_TRUE(c.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
      wrote.set_value();
    });
    db = Error("dropped");
    dropped.set_value();
    written.wait();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(file.string() + "-wal") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << "round " << round;
    auto again = Connection::open(file);
    ASSERT_TRUE(again);
    auto n = query_one(*again, "SELECT COUNT(*) FROM t", [](const Row& r) { return r.i64_at(0); });
    ASSERT_TRUE(n && *n);
    EXPECT_EQ(**n, 1);
  }
}

}  // namespace
}  // namespace kestrune::db
