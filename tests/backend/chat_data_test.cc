// The data access the chat screen adds: renaming and deleting conversations
// (with the files that may go), the run list and Stop's cancel, the
// supervision snapshot and the approval that arms only the action shown.
#include "backend/computer_session.h"
#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/settings.h"

#include "fixtures/test_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::backend {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Each test gets its own fixture object, so the rows one test writes are not there for the next.
class ChatData : public ::testing::Test {
 protected:
  // Hands back the new row's id. The delete, run and cancel tests need it as the owner of the rows
  // they add.
  int64_t conversation(const char* title) {
    auto id = create_conversation(conn, title);
    EXPECT_TRUE(id);
    return *id;
  }
  // Adds a plain user message, for tests that need a message row only as something to hang
  // attachments on.
  int64_t message(int64_t conversation_id) {
    auto id = add_message(conn, conversation_id, "user", "hi", false, roots);
    EXPECT_TRUE(id);
    return *id;
  }
  // Writes the row by SQL so that a test picks the id, status and start time itself. The texts are
  // pasted between single quotes, so they must not hold one. A null error becomes SQL NULL and not
  // an empty string, a difference the cancel test relies on.
  void run(int64_t id, int64_t conversation_id, const char* status, const char* started, const char* error = nullptr) {
    store.exec(
        "INSERT INTO execution_runs (id, conversation_id, user_query, status, error_message, started_at) "
        "VALUES (" +
        std::to_string(id) + ", " + std::to_string(conversation_id) + ", 'q', '" + status + "', " +
        (error ? "'" + std::string(error) + "'" : std::string("NULL")) + ", '" + started + "')");
  }

  // Must stay the first member: conn and roots are built from it, and members are initialised in
  // the order they are declared.
  testing::TestStore store;
  db::Connection& conn = store.conn();
  platform::ProducedFileRoots roots{store.dir() / "work", store.dir() / "runtime"};
};

TEST_F(ChatData, TitleChangesOnlyTheNamedConversation) {
  const auto a = conversation("New Conversation");
  const auto b = conversation("Other");
  ASSERT_TRUE(set_conversation_title(conn, a, "Bar chart of values"));
  // An id without a row is no error: the call succeeds and changes nothing.
  ASSERT_TRUE(set_conversation_title(conn, 12345, "nobody"));
  auto list = list_conversations(conn);
  ASSERT_TRUE(list);
  std::map<int64_t, std::string> titles;
  // Keyed by id so that the checks do not depend on the order of the list.
  for (const auto& c : *list) titles[c.id] = c.title;
  EXPECT_EQ(titles[a], "Bar chart of values");
  EXPECT_EQ(titles[b], "Other");
}

TEST_F(ChatData, DeleteReturnsTrimmedPathsNoOtherRowNames) {
  const auto doomed = conversation("doomed");
  const auto kept = conversation("kept");
  const auto m = message(doomed);
  const auto other = message(kept);
  // Stored with blanks around the path. Trimmed, it equals the path of again.txt below, so the two
  // rows must come back as one entry.
  ASSERT_TRUE(add_attachment(conn, m, "a.txt", "  kestrune_files/1-0-a.txt ", "text/plain", 1));
  // An empty path names no file and must not show up in the result.
  ASSERT_TRUE(add_attachment(conn, m, "empty", "", "text/plain", 0));
  // The kept conversation has an attachment with this same path, so the file is still in use and
  // must not be offered for removal.
  ASSERT_TRUE(add_attachment(conn, m, "shared.txt", "kestrune_files/shared.txt", "text/plain", 1));
  ASSERT_TRUE(add_attachment(conn, m, "again.txt", "kestrune_files/1-0-a.txt", "text/plain", 1));
  ASSERT_TRUE(add_attachment(conn, other, "shared.txt", "kestrune_files/shared.txt", "text/plain", 1));
  store.exec("INSERT INTO execution_runs (id, conversation_id, user_query) VALUES (7, " + std::to_string(doomed) +
             ", 'q')");

  auto paths = delete_conversation(conn, doomed);
  ASSERT_TRUE(paths) << paths.error().message();
  // Four attachments go, one path comes back: the padded and the plain 1-0-a.txt merge, the empty
  // one is dropped, and the shared one is held by the other conversation. ElementsAre also fails
  // on an extra entry.
  EXPECT_THAT(*paths, ElementsAre("kestrune_files/1-0-a.txt"));
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM conversations WHERE id = " + std::to_string(doomed)), 0);
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM messages WHERE id = " + std::to_string(m)), 0);
  // The row left is the kept conversation's shared.txt.
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM attachments"), 1);
  // Runs outlive their conversation, with no conversation.
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM execution_runs WHERE id = 7 AND conversation_id IS NULL"), 1);
}

TEST_F(ChatData, FailingDeleteKeepsEverything) {
  const auto c = conversation("stays");
  ASSERT_TRUE(add_attachment(conn, message(c), "a.txt", "kestrune_files/a.txt", "text/plain", 1));
  // The trigger aborts the statement that deletes the conversation row, which makes the delete
  // fail inside the database.
  store.exec("CREATE TRIGGER no_delete BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'locked'); END");
  auto paths = delete_conversation(conn, c);
  EXPECT_FALSE(paths);
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM conversations"), 1);
  // The attachment count shows that the failure leaves no half-done delete: dependent rows must
  // still be there when the conversation row could not go.
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM attachments"), 1);
}

TEST_F(ChatData, RunListIsNewestFirstWithinTheLimit) {
  const auto c = conversation("c");
  const auto other = conversation("other");
  // Ids and start times disagree on purpose: run 3 started an hour before run 2, so sorting by id
  // would give 3, 2 in place of the expected 2, 3. Run 4 is the newest of all but belongs to the
  // other conversation, and the limit of 2 cuts off run 1.
  run(1, c, "completed", "2024-01-01 10:00:00");
  run(2, c, "failed", "2024-01-01 12:00:00");
  run(3, c, "running", "2024-01-01 11:00:00");
  run(4, other, "running", "2024-01-01 13:00:00");
  auto runs = list_execution_runs(conn, c, 2);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].id, 2);
  EXPECT_EQ((*runs)[1].id, 3);
  // An unknown conversation gives an empty list and not an error.
  auto none = list_execution_runs(conn, 999, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ChatData, CancelMarksTheLatestRunningRunAndKeepsAnError) {
  const auto c = conversation("c");
  const auto other = conversation("other");
  // Run 2 is the one to cancel: it started after run 1, while the later run 3 is already completed
  // and run 4 belongs to another conversation.
  run(1, c, "running", "2024-01-01 10:00:00");
  run(2, c, "running", "2024-01-01 11:00:00", "model timed out");
  run(3, c, "completed", "2024-01-01 12:00:00");
  run(4, other, "running", "2024-01-01 13:00:00");

  auto marked = cancel_running_run(conn, c);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked);
  // In SQL, joining with || gives NULL as soon as one part is NULL, so this single text also
  // proves that the error message is set. The trailing 1 is the result of the IS NOT NULL test on
  // finished_at.
  EXPECT_EQ(store.text("SELECT status || '|' || error_message || '|' || (finished_at IS NOT NULL) FROM "
                       "execution_runs WHERE id = 2"),
            "cancelled|model timed out|1");
  EXPECT_EQ(store.text("SELECT status FROM execution_runs WHERE id = 1"), "running");

  // With run 2 cancelled, run 1 is now the latest running one. It has no error of its own, so it
  // receives the default text, whereas run 2 kept "model timed out".
  marked = cancel_running_run(conn, c);
  ASSERT_TRUE(marked);
  EXPECT_EQ(store.text("SELECT status || '|' || error_message FROM execution_runs WHERE id = 1"),
            "cancelled|Cancelled by user.");
  // Nothing is left running in this conversation. That is a success holding false, so callers must
  // look at the value as well as at the result.
  marked = cancel_running_run(conn, c);
  ASSERT_TRUE(marked);
  EXPECT_FALSE(*marked);
  EXPECT_EQ(store.text("SELECT status FROM execution_runs WHERE id = 3"), "completed");
  EXPECT_EQ(store.text("SELECT status FROM execution_runs WHERE id = 4"), "running");
}

// The one reading of the supervision settings: the seeded store is the
// record's defaults, an absent key is its default, a stored value is kept as
// stored, and the guardrail numbers read blank as the default and fail on
// anything else.
TEST_F(ChatData, SupervisionSettingsReadDefaultsAndStoredValues) {
  const auto seeded = read_computer_supervision(conn);
  ASSERT_TRUE(seeded);
  EXPECT_EQ(*seeded, ComputerSupervision{});
  // The same defaults must come out when there are no settings at all, not just from a seeded
  // store.
  EXPECT_EQ(computer_supervision_from({}), ComputerSupervision{});
  EXPECT_EQ(seeded->max_actions_number(), kDefaultMaxActions);
  EXPECT_EQ(seeded->session_timeout_number(), kDefaultSessionTimeoutMs);
  EXPECT_EQ(seeded->action_count_number(), 0);

  ASSERT_TRUE(set_setting(conn, "computer_supervision_allowlist", "firefox\n   \n gedit \n"));
  // Text that is no number is kept as stored, and only max_actions_number reports it, as nullopt.
  // The blank timeout below is treated differently: it reads as the default.
  ASSERT_TRUE(set_setting(conn, "computer_supervision_max_actions", "abc"));
  ASSERT_TRUE(set_setting(conn, "computer_supervision_session_timeout_ms", " "));
  ASSERT_TRUE(set_setting(conn, "computer_session_action_count", "3"));
  ASSERT_TRUE(set_setting(conn, "computer_session_state", "observing"));
  // An empty mode counts as a stored value: mode stays "", and only mode_or_default turns it into
  // approval_required.
  ASSERT_TRUE(set_setting(conn, "computer_supervision_mode", ""));
  ASSERT_TRUE(set_setting(conn, "computer_pending_action", "type hello"));
  ASSERT_TRUE(set_setting(conn, "computer_pending_outcome", "rejected"));
  const auto s = read_computer_supervision(conn);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->allowlist_text, "firefox\n   \n gedit \n");
  // The raw text keeps its blank line and padding, while the parsed list has the two trimmed
  // names.
  EXPECT_THAT(s->allowlist, ElementsAre("firefox", "gedit"));
  EXPECT_EQ(s->max_actions, "abc");
  EXPECT_EQ(s->max_actions_number(), std::nullopt);
  EXPECT_EQ(s->session_timeout_number(), kDefaultSessionTimeoutMs);
  EXPECT_EQ(s->action_count_number(), 3);
  EXPECT_EQ(s->session_state, "observing");
  EXPECT_EQ(s->mode, "");
  EXPECT_EQ(s->mode_or_default(), "approval_required");
  EXPECT_EQ(s->pending_action, "type hello");
  EXPECT_EQ(s->pending_outcome, "rejected");
  // Reading from the connection and building from the full settings map must agree, here with odd
  // stored values as well as defaults.
  EXPECT_EQ(*s, computer_supervision_from(get_all_settings(conn)));

  // A failing read is reported as an error. It must not pass for a store with default supervision.
  store.exec("DROP TABLE settings");
  EXPECT_FALSE(read_computer_supervision(conn));
}

// One line rule for every reader: lines at LF (a CR before it belongs to the
// break), Unicode white space trimmed, blank lines dropped, case kept.
TEST(AllowlistEntries, LinesTrimmedOfUnicodeSpaceAndBlankOnesDropped) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  };
  // The first text splits into "chrome.exe", an empty line, three blanks and "Visual Studio Code
  // ", of which two entries remain, with the inner blanks untouched. When adding rows, mind that a
  // hex escape takes in every hex digit after it: "gedit" may follow \x80 directly because g is
  // not one.
  const Case cases[] = {
      {"chrome.exe\r\n\n   \nVisual Studio Code  ", {"chrome.exe", "Visual Studio Code"}},
      {"", {}},
      {"\n \r\n\t\n", {}},
      {"gedit\n", {"gedit"}},
      {"\xe3\x80\x80gedit\xe3\x80\x80\n\xe3\x80\x80", {"gedit"}},  // ideographic space
      {"\xc2\xa0\nFirefox\xc2\xa0", {"Firefox"}},                  // no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(allowlist_entries(c.text), c.entries) << c.text;
}

// Which modes trust, for every mode and session state.
TEST(SupervisionModes, TrustByModeAndSessionState) {
  struct Case {
    const char* mode;
    const char* state;
    bool trusts;
  };
  // trusted_auto_run trusts when idle and in a trusted session but gives way to an approval
  // session. session_trusted needs the trusted session itself. The other modes listed do not trust
  // even there, and neither does the upper-case spelling, since modes are compared with case. An
  // empty mode gives no trust either.
  const Case cases[] = {
      {"trusted_auto_run", "idle", true},
      {"trusted_auto_run", "trusted_session", true},
      {"trusted_auto_run", "approval_session", false},
      {"session_trusted", "trusted_session", true},
      {"session_trusted", "idle", false},
      {"session_trusted", "approval_session", false},
      {"approval_required", "trusted_session", false},
      {"observe_only", "trusted_session", false},
      {"TRUSTED_AUTO_RUN", "trusted_session", false},
      {"", "trusted_session", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_trusts(c.mode, c.state), c.trusts) << c.mode << " / " << c.state;
}

}  // namespace
}  // namespace kestrune::backend
