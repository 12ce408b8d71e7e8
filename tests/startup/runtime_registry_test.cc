/*
 * Exercises the refresh that follows a tool or planner save: tool scripts are staged into a folder
 * below XDG_RUNTIME_DIR, and the outcome goes into three runtime_registry settings. The fixture
 * points that variable at a temporary directory and adds one planner and one tool for the tests to
 * save. A failed save is returned to the caller and starts no refresh, while a failed refresh is
 * printed as a warning and the save path carries on. Failures are provoked with SQLite triggers,
 * or with a plain file sitting where the folder belongs.
 */
#include "startup/runtime_registry.h"

#include "backend/settings.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kestrune::backend {
namespace {

namespace fs = std::filesystem;

class RuntimeRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_parent.path().c_str(), 1);
    store.exec(
        "INSERT INTO planners (id, name, domain) VALUES (77, 'P', 'p');"
        "INSERT INTO tools (id, name, code, language) VALUES (78, 'probe', 'print(1)', 'python');");
  }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

  fs::path runtime() const { return runtime_parent / "kestrune_runtime"; }
  std::string setting(const char* key) { return get_setting(conn, key); }
  // Searches by id because the store may list other tools too. With no match it returns an empty
  // record, which then fails the comparisons.
  ToolRecord probe() {
    auto tools = list_tools(conn);
    EXPECT_TRUE(tools);
    for (const auto& t : *tools) {
      if (t.id == 78) return t;
    }
    return {};
  }
  // GoogleTest allows one stdout capture at a time, so calls must not nest. An ASSERT inside f
  // returns from f alone, so the capture is still closed.
  std::string quietly(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }

  testing::TempDir runtime_parent;
  testing::TestStore store;
  // Refers into store, so it must stay declared after it.
  db::Connection& conn = store.conn();
};

TEST_F(RuntimeRegistry, ASuccessfulToolSaveRestagesAndRecordsLive) {
  // Planting an old error makes the later empty check prove that success clears it.
  ASSERT_TRUE(set_setting(conn, "runtime_registry_error", "an old failure"));
  ToolRecord t = probe();
  t.code = "print(2)";
  t.script_path = "x/y.py";
  t.required_intent.reset();
  quietly([&] { ASSERT_TRUE(update_tool(conn, t)); });
  EXPECT_EQ(probe(), t);
  // The staged file is named after the tool, not after its script_path of x/y.py.
  EXPECT_EQ(runtime_parent.read("kestrune_runtime/probe.py"), "print(2)");
  EXPECT_EQ(setting("runtime_registry_status"), "live");
  EXPECT_EQ(setting("runtime_registry_error"), "");
  // Accepts a UTC time with no fraction or with 3, 6 or 9 digits, such as 03:04:05.123+00:00.
  EXPECT_THAT(setting("runtime_registry_refreshed_at"),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                      "([.][0-9]{3}|[.][0-9]{6}|[.][0-9]{9})?[+]00:00"));
}

TEST_F(RuntimeRegistry, AFailedWriteReturnsItsErrorAndRefreshesNothing) {
  store.exec(
      "CREATE TRIGGER no_tool_saves BEFORE UPDATE ON tools BEGIN SELECT RAISE(ABORT, 'tools are frozen'); END;"
      "CREATE TRIGGER no_planner_saves BEFORE UPDATE ON planners BEGIN SELECT RAISE(ABORT, 'planners are frozen'); "
      "END;");
  ToolRecord t = probe();
  t.code = "print(3)";
  auto st = update_tool(conn, t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "tools are frozen");
  PlannerRecord p;
  p.id = 77;
  p.name = "P2";
  p.domain = "p";
  st = update_planner(conn, p);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "planners are frozen");
  // No folder and no status show that the refresh was not even started.
  EXPECT_FALSE(fs::exists(runtime()));
  EXPECT_EQ(setting("runtime_registry_status"), "");
  EXPECT_EQ(setting("runtime_registry_refreshed_at"), "");
}

TEST_F(RuntimeRegistry, PlannerSavesWriteEveryColumnAndRefreshEvenForUnknownIds) {
  PlannerRecord p;
  p.id = 77;
  p.name = "Renamed";
  p.description = "";
  p.domain = "p2";
  p.response_format = "text";
  quietly([&] { ASSERT_TRUE(update_planner(conn, p)); });
  auto rows = query_rows(conn, "SELECT * FROM planners WHERE id = 77", read_planner);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0], p);
  EXPECT_EQ(setting("runtime_registry_status"), "live");

  // With the folder gone, only the next save can bring it back. Id 404 matches no planner, yet the
  // update succeeds and still refreshes.
  fs::remove_all(runtime());
  p.id = 404;
  quietly([&] { ASSERT_TRUE(update_planner(conn, p)); });
  EXPECT_TRUE(fs::exists(runtime() / "probe.py"));
}

TEST_F(RuntimeRegistry, AStagingFailureIsRecordedAndPrintedButNeverReturned) {
  runtime_parent.write("kestrune_runtime", "a file where the folder should be");
  const std::string out = quietly([&] { refresh_runtime_registry(conn); });
  EXPECT_EQ(out, "Warning: failed to refresh runtime registry after DB change: Not a directory (os error 20)\n");
  EXPECT_EQ(setting("runtime_registry_status"), "error");
  EXPECT_EQ(setting("runtime_registry_error"), "Not a directory (os error 20)");
  // The time is recorded for failed refreshes as well.
  EXPECT_FALSE(setting("runtime_registry_refreshed_at").empty());
  // The error goes away with the next successful refresh.
  fs::remove(runtime());
  EXPECT_EQ(quietly([&] { refresh_runtime_registry(conn); }), "");
  EXPECT_EQ(setting("runtime_registry_status"), "live");
  EXPECT_EQ(setting("runtime_registry_error"), "");
}

TEST_F(RuntimeRegistry, SettingsThatCannotBeWrittenBecomeTheWarning) {
  store.exec(
      "CREATE TRIGGER no_settings BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings are "
      "frozen'); END;");
  const std::string out = quietly([&] { refresh_runtime_registry(conn); });
  EXPECT_EQ(out, "Warning: failed to refresh runtime registry after DB change: settings are frozen\n");
  // Scripts are staged before the settings are written, so they remain when that write fails.
  EXPECT_TRUE(fs::exists(runtime() / "probe.py"));
}

}  // namespace
}  // namespace kestrune::backend
