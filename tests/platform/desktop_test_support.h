// Shared by the desktop tests: run a tool coroutine to completion, and an
// in-memory database holding only the settings table the gate reads.
#pragma once

#include "backend/settings.h"
#include "db/database.h"
#include "tools/common/tool_result.h"

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

// Runs the coroutine on a loop of its own and returns once that loop has no work left, so it must
// not wait for anything driven by another loop that this thread runs.
inline tools::ToolResult run_sync(boost::asio::awaitable<tools::ToolResult> a) {
  boost::asio::io_context io;
  std::optional<tools::ToolResult> out;
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(a)); };
  boost::asio::co_spawn(io, body(), [](std::exception_ptr e) {
    // Rethrowing here carries a tool's exception out of io.run() to the caller, so the empty
    // result below is never read.
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

inline db::Database settings_database(const std::vector<std::pair<std::string, std::string>>& values = {}) {
  auto c = db::Connection::open_memory();
  EXPECT_TRUE(c);
  // The connection moves into the returned Database, which keeps the in-memory tables within the
  // caller's reach.
  db::Database db = db::Database::adopt(std::move(*c));
  db.call([&](db::Connection& conn) {
    EXPECT_TRUE(
        conn.exec("CREATE TABLE settings (id BIGINT PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT NULL, "
                  "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)"));
    for (const auto& [k, v] : values) EXPECT_TRUE(backend::set_setting(conn, k, v));
  });
  return db;
}

}  // namespace kestrune::testing
