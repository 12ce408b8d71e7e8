#include "db/async.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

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
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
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
  }, boost::asio::detached);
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
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    try {
      co_await run(db, [](Connection&) -> int { throw std::runtime_error("job failed"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
  }, boost::asio::detached);
  io.run();
  EXPECT_EQ(caught, "job failed");
}

}  // namespace
}  // namespace kestrune::db
