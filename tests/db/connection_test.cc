#include "db/connection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune::db {
namespace {

Connection memory() {
  auto c = Connection::open_memory();
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

std::vector<std::string> names(Connection& c, std::string_view sql, std::optional<int64_t> min_id = std::nullopt) {
  auto rows = min_id ? query(c, sql, [](const Row& r) { return r.text("name"); }, *min_id)
                     : query(c, sql, [](const Row& r) { return r.text("name"); });
  EXPECT_TRUE(rows) << rows.error().to_string();
  return rows ? *rows : std::vector<std::string>{};
}

// The same text is prepared once and handed out again: each use must see its
// own bindings, the current rows and the current schema, never the last use's.
TEST(StatementCache, AReusedStatementStartsAfresh) {
  Connection c = memory();
  ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
  const std::string_view insert = "INSERT INTO t (id, name) VALUES (?, ?)";
  ASSERT_TRUE(execute(c, insert, 1, "one"));
  ASSERT_TRUE(execute(c, insert, 2, "two"));
  const std::string_view since = "SELECT name FROM t WHERE id >= ? ORDER BY id";
  EXPECT_EQ(names(c, since, 2), std::vector<std::string>{"two"});
  EXPECT_EQ(names(c, since, 1), (std::vector<std::string>{"one", "two"}));

  // Unbound this time: the last use's value must not linger.
  EXPECT_TRUE(names(c, since).empty());

  // A statement left in the middle of its rows is reset before the next use.
  {
    auto open = c.prepare(since);
    ASSERT_TRUE(open);
    open->bind(1, int64_t{1});
    ASSERT_TRUE(*open->step());
  }
  EXPECT_EQ(names(c, since, 1), (std::vector<std::string>{"one", "two"}));

  // The schema changes under a cached "SELECT *": SQLite prepares it again.
  const std::string_view all = "SELECT * FROM t ORDER BY id";
  EXPECT_EQ(names(c, all).size(), 2u);
  ASSERT_TRUE(c.exec("ALTER TABLE t RENAME COLUMN name TO label; ALTER TABLE t ADD COLUMN name TEXT"));
  ASSERT_TRUE(execute(c, "UPDATE t SET name = label || '!'"));
  EXPECT_EQ(names(c, all), (std::vector<std::string>{"one!", "two!"}));
}

TEST(StatementCache, TwoUsesOfOneTextAtOnceAndAStatementOutlivingItsConnection) {
  std::optional<Connection> c = memory();
  ASSERT_TRUE(c->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')"));
  const std::string_view sql = "SELECT name FROM t WHERE id = ?";
  auto first = c->prepare(sql);
  auto second = c->prepare(sql);
  ASSERT_TRUE(first && second);
  first->bind(1, int64_t{1});
  second->bind(1, int64_t{2});
  ASSERT_TRUE(*first->step());
  ASSERT_TRUE(*second->step());
  EXPECT_EQ(first->row().text("name"), "a");
  EXPECT_EQ(second->row().text("name"), "b");
  second = c->prepare("SELECT 1");  // the second use is done while the first is still open
  first = c->prepare("SELECT 2");
  EXPECT_EQ(names(*c, "SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"a", "b"}));

  auto late = c->prepare(sql);
  ASSERT_TRUE(late);
  c.reset();  // the statement is finalized by its owner, not returned to a closed cache
  late = Result<Statement>(Error("gone"));
}

}  // namespace
}  // namespace kestrune::db
