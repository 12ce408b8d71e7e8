/*
 * Runs the migration runner against fresh in-memory SQLite databases and checks both what it
 * leaves behind and which failure it reports. Tests build their scripts in a Fixture, hand its
 * list to run_migrations and read the database back through count. An empty result from
 * run_migrations means success, so a good run is asserted with FALSE and a failed one with TRUE.
 * The last two tests need no database: one checks the order and checksums of the embedded list,
 * the other compares sha384 with OpenSSL.
 */
#include "db/migration.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace kestrune::db {
namespace {

// Migration texts owned by the test; the list views into them.
struct Fixture {
  // Parallel to sql: entry i of both vectors describes one migration, so they must grow together,
  // as add_v makes them do.
  std::vector<int64_t> versions;
  std::vector<std::string> sql;
  std::vector<Migration> list;
  void add_v(int64_t version, std::string text) {
    versions.push_back(version);
    sql.push_back(std::move(text));
    rebuild();
  }
  // Starts from an empty list because growing sql can move its strings and leave the old views
  // dangling. It also computes the checksums again, so a text edited in place gets a new digest
  // once this has run.
  void rebuild() {
    list.clear();
    for (size_t i = 0; i < sql.size(); ++i) list.push_back(Migration{versions[i], "test", sql[i], sha384(sql[i])});
  }
};

// Gives -1 when the query fails or yields no value, so a broken query cannot pass for a genuine
// count of 0.
int64_t count(Connection& c, const std::string& sql) {
  auto r = query_one(c, sql, [](const Row& row) { return row.i64_at(0); });
  return r && *r ? **r : -1;
}

TEST(Migrations, AppliesInOrderRecordsEachAndASecondRunChangesNothing) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  Fixture f;
  f.add_v(202603120000, "CREATE TABLE a (id INTEGER);");
  f.add_v(202603130000, "INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);");
  f.add_v(20260331073913, "INSERT INTO a SELECT COUNT(*) FROM a;");  // 14 digits: runs last
  EXPECT_FALSE(run_migrations(*conn, f.list));
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations WHERE success AND execution_time >= 0"), 3);
  // The third script finds two rows and inserts the number 2, which leaves 1, 2, 2: the maximum is
  // 2 and the row count 3.
  EXPECT_EQ(count(*conn, "SELECT MAX(id) FROM a"), 2);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM a"), 3);
  EXPECT_FALSE(run_migrations(*conn, f.list));
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM a"), 3);
}

TEST(Migrations, FailureTable) {
  struct Case {
    const char* name;
    // Runs when the fixture holds versions 1 and 2 but before the run under test. It returns void
    // because the ASSERT macros inside need that, and a failed one leaves only the lambda, not the
    // loop.
    std::function<void(Connection&, Fixture&)> setup;
    MigrationFailureKind kind;
    int64_t version;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"modified after applying",
       [](Connection& c, Fixture& f) {
         ASSERT_FALSE(run_migrations(c, f.list));
         // A trailing space leaves the meaning of the SQL alone and changes only its digest, so
         // the checksum alone must give the edit away.
         f.sql[0] += " ";
         f.rebuild();
       },
       MigrationFailureKind::kModified, 1, "migration 1 was previously applied but has been modified"},
      {"applied but missing from the program",
       [](Connection& c, Fixture& f) {
         ASSERT_FALSE(run_migrations(c, f.list));
         // Leaves the table with a version 99 unknown to the list, while version 2 looks as if it
         // never ran. The failure has to name 99.
         ASSERT_TRUE(execute(c, "UPDATE schema_migrations SET version = 99 WHERE version = 2"));
       },
       MigrationFailureKind::kMissing, 99,
       "migration 99 was previously applied but is missing in the resolved migrations"},
      {"partially applied",
       [](Connection& c, Fixture& f) {
         ASSERT_FALSE(run_migrations(c, f.list));
         ASSERT_TRUE(execute(c, "UPDATE schema_migrations SET success = FALSE WHERE version = 2"));
       },
       MigrationFailureKind::kPartiallyApplied, 2,
       "migration 2 is partially applied; fix and remove row from `schema_migrations` table"},
      {"failing statement",
       [](Connection&, Fixture& f) { f.add_v(3, "INSERT INTO t VALUES (3); INSERT INTO nowhere VALUES (1);"); },
       MigrationFailureKind::kExecuting, 3, "while executing migration 3: no such table: nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = Connection::open_memory();
    ASSERT_TRUE(conn);
    Fixture f;
    f.add_v(1, "CREATE TABLE t (v INTEGER);");
    f.add_v(2, "INSERT INTO t VALUES (2);");
    c.setup(*conn, f);
    auto failure = run_migrations(*conn, f.list);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind);
    EXPECT_EQ(failure->version, c.version);
    EXPECT_EQ(failure->error.to_string(), c.message);
  }
}

TEST(Migrations, FailingStatementRollsBackItsWholeScript) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  Fixture f;
  f.add_v(1, "CREATE TABLE t (v INTEGER);");
  // Two statements succeed before the third fails. SQLite can roll back a CREATE TABLE too, so
  // both the row in t and the table u must be gone.
  f.add_v(2, "INSERT INTO t VALUES (1); CREATE TABLE u (x); INSERT INTO nowhere VALUES (1);");
  ASSERT_TRUE(run_migrations(*conn, f.list));
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'u'"), 0);
  // Only version 1 is recorded: it stays committed, and the failed version 2 leaves no row of its
  // own.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations"), 1);
}

TEST(Migrations, EmbeddedListIsSortedWithUniqueVersionsAndFullDigests) {
  auto list = embedded_migrations();
  // Strictly less-than checks order and uniqueness at once. Starting at 1 keeps the index valid
  // for an empty list.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].version, list[i].version);
  for (const auto& m : list) EXPECT_EQ(m.checksum, sha384(m.sql)) << m.version;
}

// The digest is our own: it must agree with the crypto library's at every
// padding boundary (a tail of 111 and 112 bytes, whole blocks) and at length.
TEST(Sha384, AgreesWithTheCryptoLibraryAtEveryPaddingBoundary) {
  std::string text;
  // Makes 385 bytes, three blocks of 128 and one more. The factor 131 is odd, so the pattern runs
  // 256 bytes before it repeats, starting 7, 138, 13.
  for (int i = 0; i < 3 * 128 + 1; ++i) text += static_cast<char>((i * 131 + 7) & 0xff);
  std::vector<std::string> inputs;
  // Takes each prefix from 0 to 385 bytes. A tail of 111 still fits its block, as 111 + 1 marker
  // byte + 16 length bytes = 128, while 112 spills into another.
  for (size_t n = 0; n <= text.size(); ++n) inputs.push_back(text.substr(0, n));
  inputs.push_back(std::string(3 << 20, '\xa5'));
  for (const auto& in : inputs) {
    Checksum want{};
    unsigned int len = 0;
    EVP_Digest(in.data(), in.size(), want.data(), &len, EVP_sha384(), nullptr);
    ASSERT_EQ(len, want.size());
    EXPECT_EQ(sha384(in), want) << in.size() << " bytes";
  }
}

}  // namespace
}  // namespace kestrune::db
