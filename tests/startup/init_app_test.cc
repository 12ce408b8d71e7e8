// The program's own start-up: seeding and staging wired into init_database.
#include "startup/app_init.h"

#include "backend/settings.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrune::db {
namespace {

namespace fs = std::filesystem;

// Takes the program's own options and redirects only the paths and the model list, so the real
// seeding and staging run. Each test gets new folders for the database and for the runtime files.
class AppStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    opts.database_file = root / "kestrune.db";
    opts.migrations_dir = root / "migrations";
    opts.list_models = [] { return std::vector<std::string>{"llama3.2:1b"}; };
  }
  // Runs before the members are destroyed, so the variable never names a folder that is already
  // gone.
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

  // Staging reports on standard output. Capturing it keeps the test log quiet and lets a failed
  // count print what was said.
  Result<Database> start() {
    ::testing::internal::CaptureStdout();
    auto db = init_database(opts);
    staging_output = ::testing::internal::GetCapturedStdout();
    return db;
  }
  // -1 stands for a failed query or no row. No COUNT can give it, so a broken query shows up as a
  // mismatch rather than as zero rows.
  static int64_t count(Connection& c, const std::string& sql) {
    auto r = query_one(c, sql, [](const Row& row) { return row.i64_at(0); });
    return r && *r ? **r : -1;
  }

  testing::TempDir root;
  // Built from root and therefore declared after it. Members are destroyed in reverse order, so
  // cwd is ended before the folder is removed.
  testing::ScopedCwd cwd{root.path()};
  testing::TempDir runtime;
  InitOptions opts = app_init_options();
  std::string staging_output;
};

TEST_F(AppStartUp, AFreshDatabaseKeepsTheMigrationCatalogueAndStagesItsPythonTools) {
  auto db = start();
  ASSERT_TRUE(db) << db.error().to_string();
  db->call([&](Connection& c) {
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM agents"), 15);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tools"), 31);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings"), 24);
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_status"), "live");
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_error"), "");
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_refreshed_at").back(), '0');  // ... +00:00
  });
  const fs::path staged = runtime / "kestrune_runtime";
  EXPECT_TRUE(fs::exists(staged / "requests.py"));
  EXPECT_TRUE(fs::exists(staged / "bs4/__init__.py"));
  // The expected number is taken from the database, so the check still holds when a migration adds
  // a tool.
  const int64_t python_with_code = db->call([&](Connection& c) {
    return count(c, "SELECT COUNT(*) FROM tools WHERE language = 'python' AND TRIM(IFNULL(code, '')) != ''");
  });
  int64_t staged_tools = 0;
  // The iterator does not descend, so bs4/__init__.py is not counted; requests.py is, hence the
  // subtraction below.
  for (const auto& e : fs::directory_iterator(staged)) staged_tools += e.path().extension() == ".py" ? 1 : 0;
  EXPECT_EQ(staged_tools - 1, python_with_code) << staging_output;  // requests.py besides the tools
}

TEST_F(AppStartUp, AnEmptiedCatalogueIsSeededAgainAndTheRestFilled) {
  {
    // The inner scope closes the first database before the second start opens it.
    auto db = start();
    ASSERT_TRUE(db);
    db->call([](Connection& c) {
      // Link tables are emptied before the tables they point to, as foreign keys would otherwise
      // object. The row without an id stands for data that start-up has to complete.
      ASSERT_TRUE(c.exec(
          "DELETE FROM agent_planners; DELETE FROM agent_tools; DELETE FROM supervisor_agents; DELETE FROM "
          "tool_test_cases; DELETE FROM agents; DELETE FROM tools; DELETE FROM supervisors; DELETE FROM planners; "
          "DELETE FROM settings WHERE key IN ('max_iterations', 'runtime_registry_status');"
          "INSERT INTO settings (id, key, value) VALUES (NULL, 'legacy', 'x');"));
    });
  }
  root.write("tool_scripts/web/fetcher.py", "print('fetch')\n");
  auto db = start();
  ASSERT_TRUE(db) << db.error().to_string();
  db->call([](Connection& c) {
    // These are fewer than the 15 agents and 31 tools of a fresh database. The migrations are
    // already recorded and do not run again, so the rows come from the seeding step with its own
    // smaller set.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM agents"), 10);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tools"), 13);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM agent_tools"), 19);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM supervisors"), 8);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM supervisor_agents"), 5);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM planners"), 4);
    EXPECT_EQ(backend::get_setting(c, "max_iterations"), "10");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings WHERE id IS NULL"), 0);
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_status"), "live");
  });
  // The script's text reaches the staged tool, so the seeding read it from the working folder
  // before staging ran.
  EXPECT_EQ(runtime.read("kestrune_runtime/fetcher.py"), "print('fetch')\n");
}

TEST_F(AppStartUp, AStagingFailureIsRecordedAndStartUpGoesOn) {
  // A plain file takes the name of the runtime folder, so the folder cannot be made.
  runtime.write("kestrune_runtime", "in the way");
  auto db = start();
  ASSERT_TRUE(db) << db.error().to_string();
  db->call([](Connection& c) {
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_status"), "error");
    EXPECT_EQ(backend::get_setting(c, "runtime_registry_error"), "Not a directory (os error 20)");
  });
}

}  // namespace
}  // namespace kestrune::db
