/*
 * Checks reading and writing of settings, and the computer-session and registry-status writers
 * that work on the same table. The fixture gives each test its own in-memory database with an
 * empty settings table; a test then writes through one of these functions and reads the keys back.
 * Failures are made inside the database, by dropping the table or by a trigger that refuses one
 * key. The closing test needs no database and looks only at the table of defaults.
 */
#include "backend/settings.h"

#include "backend/computer_session.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace kestrune::backend {
namespace {

// `conn` is empty until SetUp fills it. A failed ASSERT in SetUp makes gtest skip the test body,
// so the tests can dereference it without checking.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c);
    conn.emplace(std::move(*c));
    // In SQLite a BIGINT primary key is not an alias of the rowid, so the database fills in no id
    // by itself; the writer has to supply one.
    ASSERT_TRUE(
        conn->exec("CREATE TABLE settings (id BIGINT PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT NULL, "
                   "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)"));
  }
  std::optional<db::Connection> conn;
};

// The fallback 7 is no case's parsed value, so it shows that the text was refused. One sign and
// decimal digits are accepted over the whole int64_t range. 9223372036854775808 is one above
// INT64_MAX and gives the fallback, not a clamped number.
TEST_F(SettingsStore, GetSettingI64ReadsOnlyPlainSignedIntegers) {
  struct Case {
    const char* stored;
    int64_t want;
  };
  const Case cases[] = {
      {"25", 25},
      {"+25", 25},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {" 25", 7},
      {"25 ", 7},
      {"2.5", 7},
      {"1e3", 7},
      {"+", 7},
      {"-", 7},
      {"", 7},
      {"9223372036854775808", 7},
      {"1_000", 7},
      {"+-1", 7},
      {"0x10", 7},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_setting(*conn, "k", c.stored));
    EXPECT_EQ(get_setting_i64(*conn, "k", 7), c.want) << "stored: '" << c.stored << "'";
  }
}

TEST_F(SettingsStore, ReadsFallBackAndWritesKeepTheFirstId) {
  EXPECT_EQ(get_setting(*conn, "missing"), "");
  EXPECT_EQ(get_setting_or(*conn, "missing", "dflt"), "dflt");
  ASSERT_TRUE(set_setting(*conn, "empty", ""));
  ASSERT_TRUE(set_setting(*conn, "blank", " "));
  // An empty stored value is treated like a missing one, while a single space counts as a value
  // and comes back untrimmed.
  EXPECT_EQ(get_setting_or(*conn, "empty", "dflt"), "dflt");
  EXPECT_EQ(get_setting_or(*conn, "blank", "dflt"), " ");

  ASSERT_TRUE(set_setting(*conn, "k", "one"));
  auto first =
      db::query_one(*conn, "SELECT id FROM settings WHERE key = 'k'", [](const db::Row& r) { return r.i64_at(0); });
  // Writing an existing key must change the value in its row and leave the id alone; a delete
  // followed by an insert could give it a new one.
  ASSERT_TRUE(set_setting(*conn, "k", "two"));
  auto second =
      db::query_one(*conn, "SELECT id FROM settings WHERE key = 'k'", [](const db::Row& r) { return r.i64_at(0); });
  EXPECT_EQ(**first, **second);
  EXPECT_EQ(get_setting(*conn, "k"), "two");
  // The three rows are "empty", "blank" and "k"; reading "missing" with a fallback stored nothing.
  EXPECT_EQ(get_all_settings(*conn).size(), 3u);
}

TEST_F(SettingsStore, UnreadableTableReadsAsEmptyAndWritesReportTheError) {
  // Without the table, readers give the empty text, the fallback or an empty list and hide the
  // error. Only the writer passes it on.
  ASSERT_TRUE(conn->exec("DROP TABLE settings"));
  EXPECT_EQ(get_setting(*conn, "k"), "");
  EXPECT_EQ(get_setting_i64(*conn, "k", 5), 5);
  EXPECT_TRUE(get_all_settings(*conn).empty());
  auto st = set_setting(*conn, "k", "v");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().to_string(), "no such table: settings");
}

TEST_F(SettingsStore, ComputerSessionWritesAsAUnit) {
  FakeClock clock(1773470570245);
  ASSERT_TRUE(set_setting(*conn, "computer_pending_tool", "  os_tool  "));
  // The note shows the tool name trimmed, and since no action was ever stored it says "(not
  // provided)".
  ASSERT_TRUE(approve_pending_once(*conn));
  EXPECT_EQ(get_setting(*conn, "computer_approval_state"), "approved_once");
  EXPECT_EQ(get_setting(*conn, "computer_session_note"),
            "Next approved computer action is armed.\nTool: os_tool\nAction: (not provided)");
  EXPECT_EQ(get_setting(*conn, "computer_pending_tool"), "  os_tool  ");  // left for the consumer

  // Entering "observing" stamps the start from the given clock, in UTC with milliseconds
  // (1773470570245 ms after the epoch), zeroes the action count and drops the approval and pending
  // tool left by the step above.
  ASSERT_TRUE(set_computer_session(*conn, "observing", "Watching.", clock.clock()));
  EXPECT_EQ(get_setting(*conn, "computer_session_started_at"), "2026-03-14T06:42:50.245+00:00");
  EXPECT_EQ(get_setting(*conn, "computer_session_action_count"), "0");
  EXPECT_EQ(get_setting(*conn, "computer_approval_state"), "idle");
  EXPECT_EQ(get_setting(*conn, "computer_pending_tool"), "");

  // A count other than zero makes the reset visible: going to "idle" must bring 4 back to 0 and
  // also clear the start time.
  ASSERT_TRUE(set_setting(*conn, "computer_session_action_count", "4"));
  ASSERT_TRUE(set_computer_session(*conn, "idle", "No session.", clock.clock()));
  EXPECT_EQ(get_setting(*conn, "computer_session_started_at"), "");
  EXPECT_EQ(get_setting(*conn, "computer_session_action_count"), "0");
}

TEST_F(SettingsStore, ApprovingWithNothingPendingNamesNeither) {
  ASSERT_TRUE(approve_pending_once(*conn));
  EXPECT_EQ(get_setting(*conn, "computer_session_note"),
            "Next approved computer action is armed.\nTool: (not provided)\nAction: (not provided)");
  // Unicode white space is nothing too.
  ASSERT_TRUE(set_setting(*conn, "computer_pending_tool", "\u00a0\u3000"));
  // White space is trimmed at both ends: a line separator before and a no-break space after leave
  // just "click".
  ASSERT_TRUE(set_setting(*conn, "computer_pending_action", "\u2028click\u00a0"));
  ASSERT_TRUE(approve_pending_once(*conn));
  EXPECT_EQ(get_setting(*conn, "computer_session_note"),
            "Next approved computer action is armed.\nTool: (not provided)\nAction: click");
}

TEST_F(SettingsStore, RegistryRecordingStopsOrGoesOnAfterAFailedWriteAsAsked) {
  using W = RegistryWrites;
  struct Case {
    const char* name;
    bool staged;
    W writes;
    const char* refused_key;  // the one write that fails
    const char* status;       // what each key holds afterwards ("old" where nothing was written)
    const char* refreshed_at;
    const char* error;
  };
  // The keys are written in the order status, refreshed_at, error. If refreshed_at is refused,
  // stopping leaves error at "old", while kAttemptEach still writes it as "". When staging itself
  // failed, the writes go on even under kStopAtFailedWrite: status is refused and stays "old", yet
  // "T" and "stage broke" are stored.
  const Case cases[] = {
      {"live, all written", true, W::kStopAtFailedWrite, nullptr, "live", "T", ""},
      {"live, stops at the failed write", true, W::kStopAtFailedWrite, "runtime_registry_refreshed_at", "live", "old",
       "old"},
      {"live, goes on past it", true, W::kAttemptEach, "runtime_registry_refreshed_at", "live", "old", ""},
      {"a failed staging always goes on", false, W::kStopAtFailedWrite, "runtime_registry_status", "old", "T",
       "stage broke"},
      {"a failed staging, all written", false, W::kAttemptEach, nullptr, "error", "T", "stage broke"},
  };
  for (const auto& c : cases) {
    // The trigger outlives the round that made it, so it goes first. The keys are then seeded with
    // "old", which turns the writes under test into updates, the only statements the trigger
    // refuses.
    ASSERT_TRUE(conn->exec("DROP TRIGGER IF EXISTS refuse; DELETE FROM settings"));
    for (const char* key : {"runtime_registry_status", "runtime_registry_refreshed_at", "runtime_registry_error"})
      ASSERT_TRUE(set_setting(*conn, key, "old"));
    if (c.refused_key) {
      ASSERT_TRUE(conn->exec(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN NEW.key = '") +
                             c.refused_key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    std::optional<Error> failure;
    if (!c.staged) failure = Error("disk full").context("stage broke");  // the top-level text only
    const Status st = record_registry_status(*conn, failure, "T", c.writes);
    // The refusal is returned in both modes; going on past a failed write does not hide it.
    EXPECT_EQ(st ? "" : st.error().message(), c.refused_key ? "refused" : "") << c.name;
    EXPECT_EQ(get_setting(*conn, "runtime_registry_status"), c.status) << c.name;
    EXPECT_EQ(get_setting(*conn, "runtime_registry_refreshed_at"), c.refreshed_at) << c.name;
    EXPECT_EQ(get_setting(*conn, "runtime_registry_error"), c.error) << c.name;
  }
}

TEST(SettingDefaults, EveryKeyHasOneRow) {
  std::set<std::string_view> keys;
  // insert() reports false in `second` for a key already in the set, so a repeated default is
  // named in the failure message.
  for (const auto& d : kSettingDefaults) EXPECT_TRUE(keys.insert(d.key).second) << d.key;
}

}  // namespace
}  // namespace kestrune::backend
