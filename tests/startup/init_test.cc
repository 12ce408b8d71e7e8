/*
 * Runs init_database on temporary folders and checks what it leaves behind: the rows the
 * migrations bring, the settings filled in afterwards, and the error text when a stage fails. Most
 * tests start twice on the same folder, with the first database closed in an inner scope and
 * altered in between, because much of the behaviour concerns what a later start keeps, fills in or
 * repairs. Model list, seeding and staging are passed in as functions, so a test can count calls
 * or force a failure without a model server. The remaining tests put symlinks in the way or race
 * two starts.
 */
#include "startup/init.h"

#include "backend/settings.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace kestrune::db {
namespace {

using testing::TempDir;

// The outer Result is for a failed query, the inner optional for no row; both become -1, which no
// expected value here equals.
int64_t count(Connection& c, const std::string& sql) {
  auto r = query_one(c, sql, [](const Row& row) { return row.i64_at(0); });
  return r && *r ? **r : -1;
}

// Seeding and staging are left at their defaults, so the tests see the migrations and the
// filled-in settings alone. The one model named here is unlike the migrations' own, which shows
// where a setting came from.
InitOptions options_in(const TempDir& dir) {
  InitOptions o;
  o.database_file = dir / "kestrune.db";
  o.migrations_dir = dir / "migrations";
  o.list_models = [] { return std::vector<std::string>{"llama3.2:1b"}; };
  return o;
}

class InitDatabase : public ::testing::Test {
 protected:
  TempDir dir;
  // Reads dir, so it has to stay declared after it.
  InitOptions opts = options_in(dir);
};

TEST_F(InitDatabase, FreshFolderHoldsTheFullCatalogueAndDefaults) {
  auto db = init_database(opts);
  ASSERT_TRUE(db) << db.error().to_string();
  db->call([](Connection& c) {
    struct Case {
      const char* what;
      const char* sql;
      int64_t want;
    };
    // The last two queries count text inside a column: removing every copy of the heading shortens
    // the instructions by the heading's length times the number of copies. Equal to one length
    // means exactly one copy; none gives 0 and two give twice the length. All 10 supervisors must
    // pass. The tool counts also have to add up, 18 python and 13 native making 31.
    const Case cases[] = {
        {"settings", "SELECT COUNT(*) FROM settings", 24},
        {"supervisors", "SELECT COUNT(*) FROM supervisors", 10},
        {"agents", "SELECT COUNT(*) FROM agents", 15},
        {"planners", "SELECT COUNT(*) FROM planners", 5},
        {"tools", "SELECT COUNT(*) FROM tools", 31},
        {"python tools", "SELECT COUNT(*) FROM tools WHERE language = 'python'", 18},
        {"native tools", "SELECT COUNT(*) FROM tools WHERE language = 'native'", 13},
        {"agent tool links", "SELECT COUNT(*) FROM agent_tools", 71},
        {"supervisor agent links", "SELECT COUNT(*) FROM supervisor_agents", 9},
        {"agent planner links", "SELECT COUNT(*) FROM agent_planners", 2},
        {"bookkeeping rows", "SELECT COUNT(*) FROM schema_migrations WHERE success", 115},
        {"agents with small ids", "SELECT COUNT(*) FROM agents WHERE id < 1000000000000000000", 0},
        {"rows without ids",
         "SELECT (SELECT COUNT(*) FROM settings WHERE id IS NULL) + (SELECT COUNT(*) FROM agent_tools WHERE id IS "
         "NULL)",
         0},
        {"vision tool id", "SELECT COUNT(*) FROM tools WHERE id = 9223372036854775807 AND name = 'vision_analysis'", 1},
        {"user tables", "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", 23},
        {"response format block once",
         "SELECT COUNT(*) FROM supervisors WHERE (LENGTH(instructions) - LENGTH(REPLACE(instructions, "
         "'═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══', ''))) = LENGTH('═══ RESPONSE FORMAT (MANDATORY JSON ONLY) "
         "═══')",
         10},
        {"behavioral rules block once",
         "SELECT COUNT(*) FROM supervisors WHERE (LENGTH(instructions) - LENGTH(REPLACE(instructions, "
         "'═══ BEHAVIORAL RULES ═══', ''))) = LENGTH('═══ BEHAVIORAL RULES ═══')",
         10},
    };
    for (const auto& k : cases) EXPECT_EQ(count(c, k.sql), k.want) << k.what;
    // The migrations' model values win over the installed-model default.
    EXPECT_EQ(backend::get_setting(c, "default_chat_model"), "qwen2.5:7b-instruct");
    EXPECT_EQ(backend::get_setting(c, "title_generator_model"), "qwen2.5:7b-instruct");
    EXPECT_EQ(backend::get_setting(c, "artifact_media_domain"), "chat");
    EXPECT_EQ(backend::get_setting(c, "computer_session_note"), "No supervised computer session is active.");
    // No staging function was given, so nothing has reported an outcome yet.
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_status"), "unknown");
    auto fk = query(c, "PRAGMA foreign_key_check", [](const Row& r) { return r.text_at(0); });
    ASSERT_TRUE(fk);
    EXPECT_TRUE(fk->empty());
    // The journal mode is stored in the database file, but synchronous and foreign_keys belong to
    // a connection. They are therefore read through the connection that init_database returned,
    // not a new one.
    auto journal = query_one(c, "PRAGMA journal_mode", [](const Row& r) { return r.text_at(0); });
    EXPECT_EQ(**journal, "wal");
    EXPECT_EQ(count(c, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);
  });
}

// The value "3" must survive: start-up may add missing settings but not overwrite present ones.
// The unchanged 115 bookkeeping rows show that no migration was recorded again.
TEST_F(InitDatabase, SecondStartAppliesNothingAndKeepsUserValues) {
  {
    auto db = init_database(opts);
    ASSERT_TRUE(db);
    db->call([](Connection& c) { ASSERT_TRUE(backend::set_setting(c, "max_iterations", "3")); });
  }
  auto db = init_database(opts);
  ASSERT_TRUE(db) << db.error().to_string();
  db->call([](Connection& c) {
    EXPECT_EQ(backend::get_setting(c, "max_iterations"), "3");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), 115);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings"), 24);
  });
}

TEST_F(InitDatabase, MissingDefaultKeysAreFilledWithTheInstalledModelDefault) {
  {
    auto db = init_database(opts);
    ASSERT_TRUE(db);
    db->call([](Connection& c) {
      // One key takes its default from the installed models, the other has a fixed one. The
      // migrations will not restore either, as they are already recorded as applied.
      ASSERT_TRUE(execute(c, "DELETE FROM settings WHERE key IN ('default_chat_model', 'tool_timeout_ms')"));
    });
  }
  auto db = init_database(opts);
  ASSERT_TRUE(db);
  db->call([](Connection& c) {
    EXPECT_EQ(backend::get_setting(c, "default_chat_model"), "llama3.2:1b");
    EXPECT_EQ(backend::get_setting(c, "tool_timeout_ms"), "45000");
  });
}

// Asking may be slow or fail when no server runs, so a start that needs no model default must not
// do it.
TEST_F(InitDatabase, TheModelServerIsAskedOnlyWhenAKeyTakingItsDefaultIsMissing) {
  int asked = 0;
  opts.list_models = [&asked] {
    ++asked;
    return std::vector<std::string>{"llama3.2:1b"};
  };
  struct Case {
    const char* what;
    const char* before;  // run on the database of the previous start
    int asks;
    const char* title_model;
  };
  // The cases share one folder and build on each other in this order. The last expects
  // "llama3.2:1b" for the title model because the case before it deleted and refilled that key.
  const Case cases[] = {
      {"fresh folder: the migrations wrote both keys", nullptr, 0, "qwen2.5:7b-instruct"},
      {"second start", "SELECT 1", 0, "qwen2.5:7b-instruct"},
      {"title model deleted", "DELETE FROM settings WHERE key = 'title_generator_model'", 1, "llama3.2:1b"},
      {"chat model deleted", "DELETE FROM settings WHERE key = 'default_chat_model'", 1, "llama3.2:1b"},
  };
  for (const auto& c : cases) {
    if (c.before) {
      // An extra start only gives access to the database; it is closed at the end of this block so
      // that the start under test opens it afresh.
      auto db = init_database(opts);
      ASSERT_TRUE(db) << c.what;
      db->call([&](Connection& conn) { ASSERT_TRUE(conn.exec(c.before)) << c.what; });
    }
    // Reset after the preparing start, so that only the calls of the next one are counted.
    asked = 0;
    auto db = init_database(opts);
    ASSERT_TRUE(db) << c.what << ": " << db.error().to_string();
    EXPECT_EQ(asked, c.asks) << c.what;
    db->call([&](Connection& conn) {
      EXPECT_EQ(backend::get_setting(conn, "title_generator_model"), c.title_model) << c.what;
      EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM settings"), 24) << c.what;
    });
  }
}

TEST_F(InitDatabase, BackfillGivesIdsAndRenumberedAgentsKeepTheirLinks) {
  {
    auto db = init_database(opts);
    ASSERT_TRUE(db);
    db->call([](Connection& c) {
      // Enforcement is switched off because two of the inserted links name agents that do not
      // exist, which would be refused otherwise. Agent 42 does exist and is linked from three
      // places: a tool link, a supervisor link and a verification agent.
      ASSERT_TRUE(c.exec(
          "PRAGMA foreign_keys = OFF;"
          "INSERT INTO settings (id, key, value) VALUES (NULL, 'legacy_a', '1'), (NULL, 'legacy_b', '2');"
          "INSERT INTO agents (id, name, domain) VALUES (42, 'Old Agent', 'legacy');"
          "INSERT INTO agent_tools (id, agent_id, tool_id) SELECT NULL, 42, id FROM tools WHERE name = 'charting';"
          "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT 7, id, 42 FROM supervisors WHERE domain "
          "= 'app';"
          "UPDATE supervisors SET verification_agent_id = 42 WHERE domain = 'verifier';"
          // Links that dangled before (a hand edit): not the backfill's doing.
          "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT 8, id, 424242 FROM supervisors WHERE "
          "domain = 'app';"
          "INSERT INTO agent_tools (id, agent_id, tool_id) SELECT 9, 434343, id FROM tools WHERE name = 'charting';"
          "PRAGMA foreign_keys = ON;"));
    });
  }
  auto db = init_database(opts);
  ASSERT_TRUE(db) << db.error().to_string();
  db->call([](Connection& c) {
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings WHERE id IS NULL"), 0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM agent_tools WHERE id IS NULL"), 0);
    const int64_t new_id = count(c, "SELECT id FROM agents WHERE name = 'Old Agent'");
    // Ids below 10^18 are replaced, so 42 must be gone. The agent is looked up by name because its
    // new id is not known beforehand.
    EXPECT_GE(new_id, 1000000000000000000);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM agent_tools WHERE agent_id = " + std::to_string(new_id)), 1);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM supervisor_agents WHERE agent_id = " + std::to_string(new_id)), 1);
    // This reference sits in a column of supervisors and not in a link table, so the renumbering
    // has to update it separately.
    EXPECT_EQ(count(c, "SELECT verification_agent_id FROM supervisors WHERE domain = 'verifier'"), new_id);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM agent_tools WHERE agent_id = 42"), 0);
    // Links to agents that never existed keep their numbers: only ids that were really renumbered
    // are rewritten, and nothing is deleted as a side effect.
    EXPECT_EQ(count(c, "SELECT agent_id FROM supervisor_agents WHERE id = 8"), 424242);
    EXPECT_EQ(count(c, "SELECT agent_id FROM agent_tools WHERE id = 9"), 434343);
  });
}

// A symlink where the database should be is refused, whatever it points at,
// and its target is left exactly as it was.
TEST_F(InitDatabase, ASymlinkedDatabaseFileIsRefused) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    // Creates what the link will point at inside the given folder, or creates nothing for the
    // dangling case.
    std::function<fs::path(const fs::path&)> make_target;  // returns the target
  };
  const Case cases[] = {
      {"empty file",
       [](const fs::path& d) {
         // Opening the stream creates the file, and the temporary is closed before the path is
         // returned.
         std::ofstream(d / "empty.bin").flush();
         return d / "empty.bin";
       }},
      {"another database",
       [](const fs::path& d) {
         // The connection closes when the lambda returns, so the size measured afterwards is
         // final.
         auto c = Connection::open(d / "other.db");
         EXPECT_TRUE(c && c->exec("CREATE TABLE mine (x INTEGER)"));
         return d / "other.db";
       }},
      {"dangling", [](const fs::path& d) { return d / "nowhere.db"; }},
  };
  for (const auto& c : cases) {
    // A folder for each case, since each needs its own link under the same database name.
    TempDir here;
    const fs::path target = c.make_target(here.path());
    const bool existed = fs::exists(target);
    const auto size_before = existed ? fs::file_size(target) : 0;
    fs::create_symlink(target, here / "kestrune.db");
    InitOptions o = options_in(here);
    auto db = init_database(o);
    ASSERT_FALSE(db) << c.what;
    EXPECT_EQ(db.error().message(), "failed to connect to SQLite database") << c.what;
    // message() gives only the outermost text, while to_string() joins the whole chain; the reason
    // for the refusal is in the inner part.
    EXPECT_NE(db.error().to_string().find((here / "kestrune.db").string() + " is a symbolic link"), std::string::npos)
        << c.what << ": " << db.error().to_string();
    // For the dangling case this shows that start-up did not create the target through the link.
    EXPECT_EQ(fs::exists(target), existed) << c.what;
    if (existed) {
      EXPECT_EQ(fs::file_size(target), size_before) << c.what;
    }
    // SQLite would put its write-ahead log next to the real file, so a leftover there would betray
    // that the target had been opened.
    EXPECT_FALSE(fs::exists(target.string() + "-wal")) << c.what;
  }
}

// A symlink in place of the start-up lock is not followed: start-up fails
// before it opens the database, and nothing is created or changed at the
// symlink's target.
TEST_F(InitDatabase, ASymlinkedStartUpLockIsRefused) {
  namespace fs = std::filesystem;
  // Without a target, following the link would create a file; with one, it could alter it. Both
  // are checked.
  for (const bool target_exists : {false, true}) {
    TempDir here;
    const fs::path target = here / "elsewhere.txt";
    if (target_exists) here.write("elsewhere.txt", "someone's file");
    fs::create_symlink(target, here / "kestrune.db.lock");
    auto db = init_database(options_in(here));
    ASSERT_FALSE(db) << target_exists;
    EXPECT_NE(db.error().to_string().find("cannot open the start-up lock " + (here / "kestrune.db.lock").string()),
              std::string::npos)
        << db.error().to_string();
    EXPECT_EQ(fs::exists(target), target_exists);
    if (target_exists) {
      EXPECT_EQ(here.read("elsewhere.txt"), "someone's file");
    }
    // The lock is taken first, so a refusal there leaves no database file behind.
    EXPECT_FALSE(fs::exists(here / "kestrune.db"));
  }
}

// The second of two starts at the same moment waits for the first one's
// migrations and seed, then finds them applied (child processes of the built
// program are tested under reliability; threads take the same file lock).
TEST(InitDatabaseTogether, TwoStartsOnAFreshFolderBothSucceed) {
  // The order in which two threads reach the lock varies, so several rounds on fresh folders give
  // different interleavings a chance.
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    InitOptions o = options_in(dir);
    // Each thread has its own result, preset to an error so that one left unwritten fails the
    // assertion.
    Result<Database> a = Error("not run"), b = Error("not run");
    std::thread ta([&] { a = init_database(o); });
    std::thread tb([&] { b = init_database(o); });
    // Both threads are joined before any assertion: an early return with a running thread would
    // end the whole program.
    ta.join();
    tb.join();
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    b->call([&](Connection& c) {
      EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings"), 24);
      // Two runs of the migrations would give more rows than there are migrations, or fail on
      // tables that already exist.
      EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), static_cast<int64_t>(o.migrations.size()));
    });
  }
}

// The recorded text is the outer context, "failed to create runtime folder", and not the cause
// beneath it. The time is recorded for a failure as well.
TEST_F(InitDatabase, StagingOutcomeIsRecordedAndNeverFailsStartUp) {
  opts.stage_python_runtime = [](Database&) -> Result<std::string> {
    return Error("permission denied").context("failed to create runtime folder");
  };
  auto db = init_database(opts);
  ASSERT_TRUE(db);
  db->call([](Connection& c) {
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_status"), "error");
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_error"), "failed to create runtime folder");
    EXPECT_FALSE(backend::get_setting(c, "runtime_registry_refreshed_at").empty());
  });
  // A second start on the same folder must replace the status and also clear the old error, or a
  // working runtime would still show it.
  opts.stage_python_runtime = [](Database&) -> Result<std::string> { return std::string("/tmp/x"); };
  db = init_database(opts);
  ASSERT_TRUE(db);
  db->call([](Connection& c) {
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_status"), "live");
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_error"), "");
  });
}

TEST_F(InitDatabase, ErrorChainsNameTheFailingStage) {
  {
    auto db = init_database(opts);
    ASSERT_TRUE(db);
    db->call([](Connection& c) {
      // A single zero byte can never equal a SHA-384 checksum, which has 48 bytes, so this one
      // migration is bound to look changed.
      ASSERT_TRUE(execute(c, "UPDATE schema_migrations SET checksum = X'00' WHERE version = 202603130000"));
    });
  }
  // A changed checksum and no migrations folder to reconcile from.
  auto db = init_database(opts);
  // The mismatch leads to an attempt to reconcile, which needs the migration files on disk. As the
  // fixture made no such folder, the chain ends in the scan's own error.
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(),
            "failed while attempting to reconcile known migration checksums: failed to scan migrations directory "
            "for checksum reconciliation: No such file or directory");

  // With the unchanged file in the folder the checksum is rewritten and start-up goes on.
  const auto m = embedded_migrations();
  auto it = std::find_if(m.begin(), m.end(), [](const Migration& x) { return x.version == 202603130000; });
  ASSERT_NE(it, m.end());
  // The file gets the embedded text, so its checksum agrees with the program's and the stored one
  // may be rewritten.
  dir.write("migrations/202603130000_scripts.sql", std::string(it->sql));
  ::testing::internal::CaptureStdout();
  db = init_database(opts);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(db) << db.error().to_string();
  // The rewrite is announced by file name, so a changed record does not pass silently.
  EXPECT_NE(out.find("Reconciled migration checksums to match the current repo version for: "
                     "202603130000_scripts.sql\n"),
            std::string::npos);
}

TEST_F(InitDatabase, UnrelatedMigrationFailureSkipsReconciliation) {
  const std::string bad = "INSERT INTO nowhere VALUES (1);";
  // The checksum is correct and only the statement fails, so the error is not one that rewriting
  // checksums could cure.
  const Migration list[] = {{1, "broken", bad, sha384(bad)}};
  opts.migrations = list;
  auto db = init_database(opts);
  ASSERT_FALSE(db);
  // No migrations folder exists here either. Had reconciliation been tried, the text would speak
  // of the failed scan instead of the missing table.
  EXPECT_EQ(db.error().to_string(),
            "failed while applying production database migrations: while executing migration 1: no such table: "
            "nowhere");
}

TEST_F(InitDatabase, UnopenableFileFailsToConnect) {
  // Missing parent folders are not created for the database file.
  opts.database_file = dir / "no/such/folder/kestrune.db";
  auto db = init_database(opts);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "failed to connect to SQLite database");
  // Two links: the general message and the underlying cause.
  EXPECT_EQ(db.error().chain().size(), 2u);
}

TEST_F(InitDatabase, ContentFailureIsWrapped) {
  // Unlike a staging failure, which is only recorded, a seeding failure stops the start, and the
  // cause is kept behind the stage's own message.
  opts.seed_database = [](Connection&) -> Status { return Error("disk full"); };
  auto db = init_database(opts);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(), "failed to seed or normalize database content: disk full");
}

}  // namespace
}  // namespace kestrune::db
