#include "db/connection.h"
#include "db/file_watch.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  auto rows = min_id ? query(
                           c, sql, [](const Row& r) { return r.text("name"); }, *min_id)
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

// The database file replaced, removed or emptied while a connection writes
// to it: the connection stops, and what now lies at the path stays sound.
TEST(DatabaseFile, ReplacedRemovedOrEmptiedUnderAWriterIsLeftSound) {
  namespace fs = std::filesystem;
  enum class Fate { MovedOver, Deleted, Truncated };
  for (Fate fate : {Fate::MovedOver, Fate::Deleted, Fate::Truncated}) {
    SCOPED_TRACE(static_cast<int>(fate));
    testing::TempDir dir;
    const fs::path db = dir / "kestrune.db";
    auto writer = Connection::open(db);
    ASSERT_TRUE(writer) << writer.error().to_string();
    ASSERT_TRUE(writer->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a')"));
    ASSERT_TRUE(writer->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(writer->exec("INSERT INTO t VALUES (2, 'b')"));  // left in the log

    switch (fate) {
      case Fate::MovedOver: {
        auto other = Connection::open(dir / "other.db");
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->exec("CREATE TABLE keep (n INTEGER); INSERT INTO keep VALUES (1), (2), (3)"));
        other = Result<Connection>(Error("closed"));
        fs::rename(dir / "other.db", db);
        break;
      }
      case Fate::Deleted:
        fs::remove(db);
        break;
      case Fate::Truncated:
        fs::resize_file(db, 0);
        break;
    }

    const std::string said = "kestrune.db was moved or deleted while Kestrune was running; nothing more was stored.";
    auto write = execute(*writer, "INSERT INTO t VALUES (3, 'c')");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().to_string(), said);
    auto later = writer->exec("INSERT INTO t VALUES (4, 'd')");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().to_string(), said);
    EXPECT_TRUE(database_file_lost());
    writer = Result<Connection>(Error("closed"));  // the program ends

    if (fate == Fate::Deleted) {
      EXPECT_FALSE(fs::exists(db));
      EXPECT_FALSE(fs::exists(dir / "kestrune.db-wal"));  // no old log for the next new file
      continue;
    }
    auto next = Connection::open(db);
    ASSERT_TRUE(next) << next.error().to_string();
    auto check = query(*next, "PRAGMA integrity_check", [](const Row& r) { return r.text_at(0); });
    ASSERT_TRUE(check) << check.error().to_string();
    EXPECT_EQ(*check, std::vector<std::string>{"ok"});
    auto tables = query(*next, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                        [](const Row& r) { return r.text("name"); });
    ASSERT_TRUE(tables);
    if (fate == Fate::MovedOver) {
      EXPECT_EQ(*tables, std::vector<std::string>{"keep"});
      auto kept = query(*next, "SELECT n FROM keep ORDER BY n", [](const Row& r) { return r.i64("n"); });
      ASSERT_TRUE(kept);
      EXPECT_EQ(*kept, (std::vector<int64_t>{1, 2, 3}));
    } else {
      EXPECT_TRUE(tables->empty());  // the emptied file stays an empty database
    }
  }
}

}  // namespace
}  // namespace kestrune::db
