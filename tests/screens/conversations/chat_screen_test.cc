// The chat screen through the in-process host: the empty forms, the send
// roads, Stop, the header's reading of runs, deletion with its files, the GPU
// probe, the supervision strip and the composer's placeholder.
#include "chat_harness.h"

#include "screens/conversations/system_load.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace kestrune::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a comparison with expected content fails instead of throwing.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The screen is already mounted on an empty conversation list when a test body starts. Rows a test
// inserts afterwards are not shown by themselves: it calls reload_list() or advances the manual
// clock to a refresh.
class ChatScreen : public ::testing::Test {
 protected:
  void SetUp() override { h.mount(); }
  ui::ElementRef by_id(std::string_view id) { return h.host.find_by_test_id(id); }
  // The thinking bubble stands for a reply being waited for; it says nothing about what the
  // database holds.
  bool pending() { return bool(by_id("thinking-bubble")); }
  int64_t count(const std::string& sql) { return h.scalar(sql); }
  // Inserts a row directly, behind the screen's back, and returns its id: 1000 for the first call
  // in a test, 1001 for the second. The title is spliced into the SQL, so it must hold no single
  // quote.
  int64_t conversation(const std::string& title) {
    h.exec("INSERT INTO conversations (id, title) VALUES (" + std::to_string(next_id) + ", '" + title + "')");
    return next_id++;
  }
  // Selects a conversation the way a user does, by clicking its entry in the list. The entry is
  // found by title, so the titles in one test must be distinct and none may be the ending of
  // another.
  void open_first_conversation(int64_t id) {
    // The list loads after the first render, so nothing is selected yet.
    h.wait([&] { return h.host.find_all_by_test_id("conversation-open").size() > 0; });
    const std::string title = h.text("SELECT title FROM conversations WHERE id = " + std::to_string(id));
    for (auto& r : h.host.find_all_by_test_id("conversation-open")) {
      const std::string t = r.text();  // the icon's name, then the title
      // Only the end of the text is compared, because the icon's name comes first. For the title
      // "Alpha" the last five characters must match.
      if (t.size() >= title.size() && t.substr(t.size() - title.size()) == title) {
        r.click();
        break;
      }
    }
    // The header is the proof that the selection took effect. In a helper a failed assertion
    // returns only from the helper, so the test itself runs on.
    ASSERT_TRUE(h.wait([&] { return by_id("header-title").text() == title; })) << h.host.html();
  }
  // A remount makes the list load again and drops the screen's own state, such as a pending reply.
  // The database and the fake server carry on unchanged.
  void reload_list() {
    h.unmount();
    h.mount();
  }
  // Returns once the key press was handled, not once the message is stored; callers wait for the
  // state they need.
  void send(const std::string& text) {
    h.type(text);
    h.press_enter();
  }
  // Both parts are needed: the bubble is gone and a reply is stored. The count covers the whole
  // database, so after an earlier stored reply it no longer proves anything about the latest send;
  // such tests wait for the exact count instead.
  bool wait_done() {
    return h.wait([&] { return !pending() && count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'") > 0; });
  }

  ChatHarness h;
  // High starting ids keep these rows apart from the small ids that some tests write by hand.
  int64_t next_id = 1000;
};

TEST_F(ChatScreen, FreshStartShowsTheEmptyFormsAndAStarterFillsTheComposer) {
  // The empty form is waited for because the list is loaded after the first render.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("empty-conversation")); }));
  EXPECT_EQ(by_id("header-label").text(), "Ready to Start");
  EXPECT_EQ(by_id("header-title").text(), "New Conversation");
  EXPECT_EQ(by_id("header-description").text(),
            "Type anything below and Kestrune will create a conversation automatically, route the request, and keep "
            "the run trace attached.");
  // With no run there is a single chip; the chips for status, route and personality appear only
  // once a run exists.
  auto chips = h.host.find_all_by_test_id("chat-chip");
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].text(), "Trace idle");
  EXPECT_FALSE(by_id("failed-run-notice"));
  EXPECT_EQ(by_id("chat-status").text(), "Desktop sessions will start automatically when a computer task needs them.");
  EXPECT_EQ(by_id("session-badge").text(), "No active session");
  // An empty composer and no running send leave the button nothing to do, so it is disabled.
  EXPECT_TRUE(by_id("send-button").disabled());

  // A starter fills in text but does not send it: the message count stays at zero, while the
  // button becomes usable because the composer is no longer empty.
  h.host.find_by_text("Use a tool").click();
  EXPECT_EQ(h.composer_text(), "Generate a simple bar chart from the values 4, 8, and 12 with labels A, B, and C.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_FALSE(by_id("send-button").disabled());
}

// Runs the same first send under three conditions of the title model. Each case must end with one
// conversation, one stored question and one stored reply, whatever became of the title.
TEST_F(ChatScreen, FirstSendCreatesNamesAndAnswers) {
  struct Case {
    const char* name;
    std::function<void(ChatHarness&)> setup;
    std::string text;
    std::string title;
  };
  // The quoted answer loses its outer blanks, line breaks and quotes. With the server down the
  // title falls back to the first four words of the question, joined by single spaces: "  one
  // two\tthree four five six" gives "one two three four".
  const Case cases[] = {
      {"title from the model", [](ChatHarness&) {}, "Please chart the sales of this year", "Bar Chart Request"},
      {"quoted title", [](ChatHarness& x) { x.answer_title(FakeReply::chat(" \n\"Sales Chart\"\n ")); },
       "Please chart the sales", "Sales Chart"},
      {"model server down", [](ChatHarness& x) { x.server.stop(); }, "  one two\tthree four five six",
       "one two three four"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own harness, so the database starts empty and the unqualified queries
    // below can match only this case's rows.
    ChatHarness x;
    // The setup runs before the mount, so a stopped server is already down when the screen first
    // asks it for anything.
    c.setup(x);
    x.mount();
    x.type(c.text);
    x.press_enter();
    // The message shows at once, before anything is stored.
    EXPECT_TRUE(x.host.find_by_test_id("user-bubble")) << x.host.html();
    EXPECT_TRUE(x.host.find_by_test_id("thinking-bubble"));
    EXPECT_EQ(x.composer_text(), "");
    // A reply row is expected even with the server down: the failed call still ends in a stored
    // assistant message.
    ASSERT_TRUE(x.wait([&] {
      return !x.host.find_by_test_id("thinking-bubble") &&
             x.scalar("SELECT COUNT(*) FROM messages WHERE role = 'assistant'") == 1;
    }));
    // The naming runs beside the engine: it may land after the reply.
    ASSERT_TRUE(x.wait([&] { return x.text("SELECT title FROM conversations") == c.title; }))
        << x.text("SELECT title FROM conversations");
    // Only the title is tidied. The question is stored as typed, with its leading blanks and its
    // tab.
    EXPECT_EQ(x.text("SELECT content FROM messages WHERE role = 'user'"), c.text);
    EXPECT_EQ(x.scalar("SELECT COUNT(*) FROM conversations"), 1);
    // The bubble shown at once and the stored copy must end up as one, not two.
    ASSERT_TRUE(x.wait([&] { return x.host.find_all_by_test_id("user-bubble").size() == 1; })) << x.host.html();
    EXPECT_EQ(x.host.find_by_test_id("header-label").text(), "Conversation Workspace");
    ASSERT_TRUE(x.wait([&] { return x.host.find_by_test_id("header-title").text() == c.title; }));
  }
}

// Holds back only the title model. If the engine waited for the naming, wait_done() would run into
// its time limit here.
TEST_F(ChatScreen, TheFirstReplyAndItsRunDoNotWaitForTheTitle) {
  h.hold_title();
  send("Please chart the sales");
  ASSERT_TRUE(wait_done());
  // The stored reply is not enough: the screen must show it, and the run card must have reached
  // its final state while the title is still held.
  ASSERT_TRUE(h.wait([&] {
    auto card = by_id("trace-run-card");
    return h.host.find_containing("Here is your answer.") && card && card.find_by_text("Completed");
  })) << h.host.html();
  // Until the naming lands, the row and the header both carry the provisional title.
  EXPECT_EQ(h.text("SELECT title FROM conversations"), "New Conversation");
  EXPECT_EQ(by_id("header-title").text(), "New Conversation");
  h.release_title();
  ASSERT_TRUE(h.wait([&] { return by_id("header-title").text() == "Bar Chart Request"; })) << h.host.html();
}

// Stop cancels the engine's part of a send but not the naming that runs beside it. Both answers
// are held, so the order of events is fixed: run open, stop, title.
TEST_F(ChatScreen, StopDuringTheReplyLetsTheNamingFinish) {
  h.hold_title();
  h.hold_chat();
  send("Please chart the sales");
  // Waiting for the open run makes sure that Stop hits the engine at work and not the storing of
  // the question.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM execution_runs WHERE status = 'running'") == 1; }));
  h.click_from_loop(by_id("send-button"));  // stop
  ASSERT_TRUE(h.wait([&] { return h.text("SELECT status FROM execution_runs") == "cancelled"; }));
  // The title is released only after the cancellation is stored. The chat gate stays closed to the
  // end, and the harness opens it on destruction.
  h.release_title();
  ASSERT_TRUE(h.wait([&] { return by_id("header-title").text() == "Bar Chart Request"; })) << h.host.html();
  EXPECT_EQ(h.text("SELECT title FROM conversations"), "Bar Chart Request");
  // The cancelled run must not leave a reply behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'"), 0);
}

TEST_F(ChatScreen, AnsweredSendShowsTheReplyAndTheCompletedRun) {
  send("Hello there");
  ASSERT_TRUE(wait_done());
  ASSERT_TRUE(h.wait([&] { return bool(h.host.find_containing("Here is your answer.")); })) << h.host.html();
  EXPECT_EQ(h.text("SELECT status FROM execution_runs"), "completed");
  // The manual clock has not moved since the mount, so this step brings the idle refresh due.
  h.host.advance(10s);  // the refresh loop reloads the runs
  // The chips come from the fake router's decision: route direct_chat reads "Direct Chat" and
  // personality mode assistant reads "Assistant".
  ASSERT_TRUE(h.wait([&] {
    return h.host.find_by_text("Run Completed") && h.host.find_by_text("Direct Chat") &&
           h.host.find_by_text("Assistant");
  })) << h.host.html();
  // The description is the reason given in the same decision.
  EXPECT_EQ(by_id("header-description").text(), "Greeting.");
}

// Follows one run through its three reload points: when it opens, at a polling pass, and when the
// send ends. The held chat answer keeps the run in the middle state for as long as the checks
// need.
TEST_F(ChatScreen, TheTraceShowsARunAsItHappens) {
  h.hold_chat();
  send("Hello there");
  // The run shows as soon as the engine has opened it: no polling pass has come yet.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM execution_events") == 2; })) << h.host.html();
  // The clock is not advanced before this check, so the card can only have come from the run's
  // opening and not from a polling pass.
  ASSERT_TRUE(h.wait([&] {
    auto card = by_id("execution-trace-panel").find_by_test_id("trace-run-card");
    return card && card.find_by_text("Running");
  })) << h.host.html();
  EXPECT_FALSE(h.host.find_by_text("No runs yet"));
  // Events written after the run opened come with the next pass, 2 s after it (a reply is pending).
  h.host.advance(2s);
  // The two events are the ones counted in the database above; the pass brings them into the
  // timeline.
  ASSERT_TRUE(h.wait([&] {
    return h.host.find_by_text("Orchestration Decision") && h.host.find_by_text("Direct Chat Started");
  })) << h.host.html();
  EXPECT_TRUE(by_id("execution-trace-panel").find_by_text("In progress"));

  // The end of the send reloads the trace at once.
  h.release_chat();
  ASSERT_TRUE(wait_done());
  // The final response is the third event, after the decision and the start of the chat. The clock
  // stands still again, so these cards come from the reload at the end of the send.
  ASSERT_TRUE(h.wait([&] {
    auto card = by_id("trace-run-card");
    return card && card.find_by_text("Completed") && h.host.find_all_by_test_id("trace-event-card").size() == 3;
  })) << h.host.html();
  EXPECT_TRUE(h.host.find_by_text("Final Response"));
  EXPECT_TRUE(h.host.find_by_text("All (3)"));
  // The run is over: no step of its timeline still says it is running.
  for (auto& card : h.host.find_all_by_test_id("trace-event-card")) {
    // A start event keeps its row after the run ends, so its card must take the run's end into
    // account instead of still reading as running.
    EXPECT_FALSE(card.find_by_text("Running")) << card.text();
  }
}

// Checks two things about the end of a send: it reloads the workspace lists at once, and it
// restarts the ten second wait for the next pass.
TEST_F(ChatScreen, AClosedRunShowsWhatItMadeAtOnceAndThePollingCountsFromThere) {
  const auto id = conversation("Workspace");
  reload_list();
  open_first_conversation(id);
  ASSERT_TRUE(h.wait([&] { return bool(by_id("workboard-empty")); }));
  // Six of the ten seconds until the first idle pass are used up here, which leaves four for the
  // check further down.
  h.host.advance(6s);
  h.hold_chat();
  send("Hello there");
  // Two events mean the engine is now waiting on the held chat answer, so the rows below are
  // written in the middle of the run.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM execution_events") == 2; }));
  // Rows the run writes while it runs (as a tool would).
  h.exec("INSERT INTO artifacts (id, conversation_id, kind, label) VALUES (88, " + std::to_string(id) +
         ", 'record', 'Totals table');"
         "INSERT INTO work_items (id, conversation_id, title, status, prompt) VALUES (77, " +
         std::to_string(id) + ", 'Check the totals', 'in_progress', 'p');");
  h.release_chat();
  ASSERT_TRUE(wait_done());
  // No time has been advanced since the release, so both rows arrived through the reload at the
  // end of the send.
  ASSERT_TRUE(h.wait([&] { return h.host.find_by_text("Totals table") && h.host.find_by_text("Check the totals"); }))
      << h.host.html();

  // The pass that was due 10 s after the mount gives way to one 10 s after the send ended.
  h.exec("INSERT INTO artifacts (id, conversation_id, kind, label) VALUES (89, " + std::to_string(id) +
         ", 'record', 'Made elsewhere');");
  // This reaches ten seconds after the mount. A loop that had kept its old schedule would load the
  // new row now.
  h.host.advance(4s);
  // A load started by mistake gets time to land; without this the check for absence could pass too
  // early.
  h.settle();
  EXPECT_FALSE(h.host.find_by_text("Made elsewhere"));
  // Four and six make ten seconds since the send ended, and the pass is due.
  h.host.advance(6s);
  ASSERT_TRUE(h.wait([&] { return bool(h.host.find_by_text("Made elsewhere")); })) << h.host.html();
}

TEST_F(ChatScreen, WorkspaceListsAndTheRegistryRefreshEveryTenSecondsWhenIdle) {
  const auto id = conversation("Workspace");
  reload_list();
  open_first_conversation(id);
  // The empty workboard shows that the first load is over, so rows inserted from here on can
  // appear only through a refresh.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("workboard-empty")); }));
  h.exec("INSERT INTO work_items (id, conversation_id, title, status, prompt) VALUES (77, " + std::to_string(id) +
         ", 'Check the totals', 'in_progress', 'p');"
         "INSERT INTO artifacts (id, conversation_id, kind, label) VALUES (88, " +
         std::to_string(id) +
         ", 'record', 'Totals table');"
         "INSERT INTO settings (id, key, value) VALUES (5555, 'runtime_registry_status', 'error') "
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  // One second short of the interval: nothing may change yet, even after settling.
  h.host.advance(9s);
  h.settle();
  EXPECT_TRUE(by_id("workboard-empty"));
  EXPECT_FALSE(h.host.find_by_text("Totals table"));
  h.host.advance(1s);
  // A single pass brings the work item, the artifact and the registry status together.
  ASSERT_TRUE(h.wait([&] {
    return h.host.find_by_text("Check the totals") && h.host.find_by_text("Totals table") &&
           by_id("registry-badge").text() == "error";
  })) << h.host.html();
  EXPECT_TRUE(by_id("registry-badge").has_class("text-red-700"));

  // Opening the work item makes it a tab, and its card the selected one.
  h.host.find_by_test_id("work-item-open").click();
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("session-tab").size() == 1; }));
  // The new tab takes its label from the work item's title.
  EXPECT_EQ(by_id("session-tab-label").text(), "Check the totals");
  EXPECT_EQ(*by_id("work-item-card").attr("data-selected"), "true");
  // The artifact opens a second tab beside the first instead of replacing it.
  h.host.find_by_test_id("artifact-open-session").click();
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("session-tab").size() == 2; }));
  EXPECT_EQ(by_id("session-count").text(), "2 open");
}

// A conversation is named by its first message, even if it already has a title; a later message
// leaves the name alone.
TEST_F(ChatScreen, NamingFollowsTheShownList) {
  const auto empty = conversation("Old empty");
  reload_list();
  // The conversation exists but holds no messages, so the send below counts as its first.
  open_first_conversation(empty);
  send("Make me a chart");
  ASSERT_TRUE(wait_done());
  // The naming runs beside the engine: it may land after the reply.
  ASSERT_TRUE(h.wait([&] {
    return h.text("SELECT title FROM conversations WHERE id = " + std::to_string(empty)) == "Bar Chart Request";
  }));

  // A different answer is set so that a second naming, if one happened, would show in the stored
  // title.
  h.answer_title(FakeReply::chat("Another Title"));
  // The first message has to be in the shown list before the next send, since an empty list would
  // make that send look like the first.
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("user-bubble").size() == 1; }));
  send("And again");
  // The reply from the first send is already stored, so wait_done() could be satisfied too early;
  // the exact count of two is waited for.
  ASSERT_TRUE(
      h.wait([&] { return !pending() && count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'") == 2; }));
  EXPECT_EQ(h.text("SELECT title FROM conversations WHERE id = " + std::to_string(empty)), "Bar Chart Request");
}

TEST_F(ChatScreen, PickedFilesAreStoredUnderTheirMessage) {
  // Two files of the same name from two folders, then a third to remove again.
  for (const char* d : {"one", "two"}) std::filesystem::create_directories(h.dir / "picks" / d);
  // Each stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the dialog hands the path over.
  std::ofstream(h.dir / "picks/one/a.txt") << "first";
  std::ofstream(h.dir / "picks/two/a.txt") << "second";
  std::ofstream(h.dir / "picks/b.bin") << "x";
  // Queues the paths the next open dialog will return, so it must come before the click.
  h.host.file_dialogs().next_open_paths({h.dir / "picks/one/a.txt", h.dir / "picks/two/a.txt", h.dir / "picks/b.bin"});
  by_id("attach-button").click();
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("pending-attachment").size() == 3; }));
  ASSERT_EQ(h.host.file_dialogs().open_requests().size(), 1u);
  EXPECT_TRUE(h.host.file_dialogs().open_requests()[0].multiple);
  // The cap passed to the dialog is 100 times 2^20, that is 104857600 bytes.
  EXPECT_EQ(h.host.file_dialogs().open_requests()[0].max_bytes, size_t{100} << 20);
  // The chips follow the order of the pick, so index 2 is b.bin; both files named a.txt remain.
  h.host.find_all_by_test_id("remove-attachment")[2].click();
  ASSERT_EQ(h.host.find_all_by_test_id("pending-attachment").size(), 2u);

  send("Two files");
  // The files leave the composer together with the text and move to the message's own chips.
  EXPECT_TRUE(h.host.find_all_by_test_id("pending-attachment").empty());
  EXPECT_EQ(h.host.find_all_by_test_id("attachment-chip").size(), 2u);  // shown at once
  ASSERT_TRUE(wait_done());
  // The message id is needed because it is part of each stored file name.
  const std::string mid = h.text("SELECT id FROM messages WHERE role = 'user'");
  // Both rows keep the picked name, although the files on disk must differ.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments WHERE filename = 'a.txt' AND content_type = 'text/plain'"), 2);
  // A stored name is the message id, the position in the pick and the file name. The position
  // keeps the two a.txt files apart, and the ordered subquery fixes the order in which the paths
  // are joined.
  EXPECT_EQ(h.text("SELECT group_concat(file_path, '|') FROM (SELECT file_path FROM attachments ORDER BY file_path)"),
            "kestrune_files/" + mid + "-0-a.txt|kestrune_files/" + mid + "-1-a.txt");
  // The contents prove that each path holds its own source and that neither copy overwrote the
  // other.
  EXPECT_EQ(read_all(h.dir / ("kestrune_files/" + mid + "-0-a.txt")), "first");
  EXPECT_EQ(read_all(h.dir / ("kestrune_files/" + mid + "-1-a.txt")), "second");
}

TEST_F(ChatScreen, APickOverTheCapIsNamedAndAttachesNothing) {
  std::ofstream(h.dir / "small.txt") << "ok";
  { std::ofstream(h.dir / "huge.iso"); }
  // The size becomes 104857601 bytes, one more than the cap, without writing that much data.
  std::filesystem::resize_file(h.dir / "huge.iso", (uintmax_t{100} << 20) + 1);  // sparse
  h.host.file_dialogs().next_open_paths({h.dir / "small.txt", h.dir / "huge.iso"});
  by_id("attach-button").click();
  // The notice is waited for first; only then does the absence of attachments mean that the pick
  // was handled.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("refused-files")); }));
  EXPECT_EQ(by_id("refused-files").text(), "Not attached (over 100 MB): huge.iso");
  // The refusal covers the whole pick: small.txt is under the cap and still not attached.
  EXPECT_TRUE(h.host.find_all_by_test_id("pending-attachment").empty());

  // The same small file is accepted when picked alone, and that pick clears the notice.
  h.host.file_dialogs().next_open_paths({h.dir / "small.txt"});
  by_id("attach-button").click();
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("pending-attachment").size() == 1; }));
  EXPECT_FALSE(by_id("refused-files"));  // until the next pick
}

// A send that cannot store its message must leave the composer as it was before Enter, with both
// text and attachment, and show no bubble for it.
TEST_F(ChatScreen, AFailedStoreGivesEverythingBack) {
  const auto c = conversation("Thread");
  reload_list();
  open_first_conversation(c);
  // The trigger makes every insert into messages fail while other tables stay writable.
  h.exec("CREATE TRIGGER no_messages BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'read only'); END");
  std::ofstream(h.dir / "notes.md") << "# n";
  h.host.file_dialogs().next_open_paths({h.dir / "notes.md"});
  by_id("attach-button").click();
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("pending-attachment").size() == 1; }));
  send("Keep this text");
  // The send empties the composer first, so the text found here was put back after the failure.
  ASSERT_TRUE(h.wait([&] { return h.composer_text() == "Keep this text"; })) << h.host.html();
  EXPECT_FALSE(pending());
  EXPECT_FALSE(by_id("user-bubble"));
  // The attachment is pending again, ready for another try.
  EXPECT_EQ(h.host.find_all_by_test_id("pending-attachment").size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

// Stop belongs to the send, not to the conversation on screen. Two running runs in two
// conversations show that only the send's own run is cancelled.
TEST_F(ChatScreen, StopDuringTheEngineCancelsTheSendsRun) {
  const auto a = conversation("Alpha");
  const auto b = conversation("Beta");
  // A run that this screen did not start; it must still be running at the end.
  h.exec("INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (77, " + std::to_string(b) +
         ", 'other', 'running')");
  reload_list();
  open_first_conversation(a);
  FakeReply hang = FakeReply::chat("never");
  // The answer never completes, so the run stays open until it is cancelled.
  hang.hang = true;
  h.answer_chat(hang);
  send("Long question");
  // The count is limited to the first conversation because the other one has a running run from
  // the start.
  ASSERT_TRUE(h.wait([&] {
    return count("SELECT COUNT(*) FROM execution_runs WHERE status = 'running' AND conversation_id = " +
                 std::to_string(a)) == 1;
  }));
  // Enter while the reply is pending keeps the text and sends nothing.
  send("second question");
  EXPECT_EQ(h.composer_text(), "second question");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);

  // An error already on the run must survive the cancellation; the default text is only for a run
  // without one.
  h.exec("UPDATE execution_runs SET error_message = 'tool failed' WHERE conversation_id = " + std::to_string(a));
  open_first_conversation(b);  // Stop after a switch still stops the send's own run
  // The pending state follows the user to the other conversation, and the button still works as
  // Stop there.
  ASSERT_TRUE(by_id("thinking-bubble"));
  ASSERT_FALSE(by_id("send-button").disabled());
  h.click_from_loop(by_id("send-button"));
  // Checked without waiting: the screen drops the pending state at once, while the run's row is
  // updated later on the database thread.
  EXPECT_FALSE(pending());
  ASSERT_TRUE(h.wait([&] {
    // Status and message are read in one query, so the two values belong to the same moment.
    return h.text("SELECT status || '|' || error_message FROM execution_runs WHERE conversation_id = " +
                  std::to_string(a)) == "cancelled|tool failed";
  }));
  EXPECT_EQ(h.text("SELECT status FROM execution_runs WHERE id = 77"), "running");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'"), 0);
  // Text typed during the reply was never part of the stopped send, so Stop does not touch it.
  EXPECT_EQ(h.composer_text(), "second question");
}

// The counterpart of the test above: a run with no error of its own gets the standard message when
// it is stopped.
TEST_F(ChatScreen, StopMarksARunWithoutErrorAsCancelledByUser) {
  FakeReply hang = FakeReply::chat("never");
  hang.hang = true;
  h.answer_chat(hang);
  send("Question");
  // Stop is pressed only once the run exists, so there is a row to mark.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM execution_runs WHERE status = 'running'") == 1; }));
  h.click_from_loop(by_id("send-button"));
  ASSERT_TRUE(h.wait([&] { return h.text("SELECT error_message FROM execution_runs") == "Cancelled by user."; }));
  EXPECT_EQ(h.text("SELECT status FROM execution_runs"), "cancelled");
  // The stored message stays shown, and the composer says the send was stopped; the button is a send button again.
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("user-bubble").size() == 1; }));
  EXPECT_EQ(by_id("stop-notice").text(), "Stopped. Your message is kept without a reply.");
  // The question is already stored, so its text is not handed back as well; that would invite
  // sending it twice.
  EXPECT_EQ(h.composer_text(), "");
  EXPECT_EQ(by_id("send-button").attr("title"), "Send");
}

// Stop can come before anything is stored. The queued write must then be withdrawn and the text
// handed back, or the same question could end up both in the database and in the composer.
TEST_F(ChatScreen, StopBeforeTheMessageIsWrittenWithdrawsTheWrite) {
  const auto c = conversation("Thread");
  reload_list();
  open_first_conversation(c);
  // The database is busy: the send's first write waits in its queue.
  auto gate = std::make_shared<std::promise<void>>();
  // A shared future can be copied into the posted job, which blocks the database until the test
  // opens the gate.
  std::shared_future<void> opened = gate->get_future().share();
  // From here until the gate opens the test must make no database call of its own: it would queue
  // behind this job and wait forever.
  h.db.post([opened](db::Connection&) { opened.wait(); });
  send("Queued question");
  // The bubble is drawn from the send itself, so it shows although nothing has been written.
  ASSERT_TRUE(by_id("user-bubble"));
  h.click_from_loop(by_id("send-button"));
  // The text is back before the database has moved at all.
  EXPECT_EQ(h.composer_text(), "Queued question");
  EXPECT_FALSE(by_id("user-bubble"));
  gate->set_value();
  // Settling queues database calls behind the withdrawn write, so its turn has passed when the
  // count is taken.
  h.settle();
  // The withdrawn write stored nothing; reopening shows nothing either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  // The notice speaks of a kept message, and here none was kept.
  EXPECT_FALSE(by_id("stop-notice"));
  reload_list();
  open_first_conversation(c);
  EXPECT_FALSE(by_id("user-bubble"));
  // Sending the handed-back text stores it once.
  send("Queued question");
  ASSERT_TRUE(wait_done());
  // Exactly one row proves that the withdrawn write did not come through late beside the new one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE role = 'user' AND content = 'Queued question'"), 1);
}

// Stopped while the new conversation is named: the question is stored, and the
// list has not yet reloaded since. It stays shown (the list reloads) and does
// not come back into the composer.
TEST_F(ChatScreen, StopAfterTheQuestionWasStoredKeepsItShownAndOutOfTheComposer) {
  // The title model never answers, so the naming is still open when Stop is pressed.
  FakeReply hang = FakeReply::chat("never");
  hang.hang = true;
  h.answer_title(hang);
  send("Stored question");
  // This marks the point that decides the outcome: from here on the question is stored and belongs
  // to the conversation, not to the composer.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM messages WHERE content = 'Stored question'") == 1; }));
  h.click_from_loop(by_id("send-button"));
  ASSERT_TRUE(h.wait([&] { return by_id("stop-notice") && h.host.find_all_by_test_id("user-bubble").size() == 1; }))
      << h.host.html();
  // Late reloads get time to land, to catch a bubble that vanishes or doubles afterwards.
  h.settle();
  EXPECT_EQ(h.host.find_all_by_test_id("user-bubble").size(), 1u);
  EXPECT_TRUE(h.host.find_containing("Stored question"));
  EXPECT_EQ(h.composer_text(), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
}

// A send whose message cannot be stored gives its text back only to an empty
// composer: what the user typed while it waited stays.
TEST_F(ChatScreen, ASendThatEndsUnstoredKeepsWhatWasTypedMeanwhile) {
  const auto c = conversation("Thread");
  reload_list();
  open_first_conversation(c);
  // The send is bound to fail, but only when its insert is reached; the gate below decides when
  // that is.
  h.exec("CREATE TRIGGER no_messages BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'read only'); END");
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  // Holds the database so that there is time to type between the send and its failure.
  h.db.post([opened](db::Connection&) { opened.wait(); });
  send("First question");
  ASSERT_TRUE(by_id("user-bubble"));
  // The send has emptied the composer, and this text takes the place its own text would return to.
  h.type("Typed meanwhile");
  gate->set_value();
  // The missing bubble and the button's title together show that the failed send is over.
  ASSERT_TRUE(h.wait([&] { return !by_id("user-bubble") && by_id("send-button").attr("title") == "Send"; }))
      << h.host.html();
  h.settle();
  // The newer text wins. With an empty composer the question itself would have come back.
  EXPECT_EQ(h.composer_text(), "Typed meanwhile");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(ChatScreen, ThePendingMessageGivesWayToItsStoredCopy) {
  // A fresh conversation whose title and reply are both slow: the stored copy
  // loads while the send still waits, and one bubble shows throughout.
  FakeReply slow_title = FakeReply::chat("Slow Title");
  // The delay is the server's and runs in real time; the manual UI clock has no effect on it.
  slow_title.delay_ms = 1500;
  h.answer_title(slow_title);
  h.hold_chat();
  send("Only once please");
  // The question is stored while title and reply are both outstanding, which is when two copies
  // could be shown.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM messages WHERE role = 'user'") == 1; }));
  // Three seconds outlast the title's 1.5, so the watch also covers the reload that follows the
  // naming.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  size_t most = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    h.host.run_until_idle();
    // The largest count seen is kept because a doubled bubble might last for only a few frames and
    // be gone by a single check at the end.
    most = std::max(most, h.host.find_all_by_test_id("user-bubble").size());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(most, 1u) << h.host.html();
  EXPECT_EQ(h.host.find_all_by_test_id("user-bubble").size(), 1u);
  h.release_chat();
  // The last change, from pending to finished, must not add a bubble either.
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(h.host.find_all_by_test_id("user-bubble").size(), 1u);
}

// The engine's work does not belong to the screen: it goes on after an unmount and stores its
// reply. The new screen starts without any knowledge of that send.
TEST_F(ChatScreen, ASendOutlivesTheScreenAndAReopenedScreenDoesNotKnowIt) {
  FakeReply slow = FakeReply::chat("Late answer");
  // Long enough for the remount to finish first: unmounting settles for about 100 ms, well under
  // these 600.
  slow.delay_ms = 600;
  h.answer_chat(slow);
  send("Question");
  // The run must be open before the screen goes away, otherwise the engine might not have started.
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM execution_runs") == 1; }));
  reload_list();
  // The new screen has no pending reply and no send to stop.
  EXPECT_FALSE(pending());
  // The button is an ordinary send button over an empty composer, not a Stop for the old send.
  EXPECT_TRUE(by_id("send-button").disabled());
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'") == 1; }));
  EXPECT_EQ(h.text("SELECT status FROM execution_runs"), "completed");
  // There is only one conversation, so the query without a condition finds the right id.
  open_first_conversation(h.scalar("SELECT id FROM conversations"));
  ASSERT_TRUE(h.wait([&] { return bool(h.host.find_containing("Late answer")); })) << h.host.html();
}

// The header's chips, notice and description all speak of one run: the newest until the user picks
// another. Three runs with different outcomes show which one is being read.
TEST_F(ChatScreen, HeaderReadsTheLatestRunAndItsDecision) {
  const auto c = conversation("Runs");
  const std::string cid = std::to_string(c);
  // Run 2 started an hour after run 1, so the failed run is the latest. The line break in its
  // error must reach the notice unchanged.
  h.exec(
      "INSERT INTO execution_runs (id, conversation_id, user_query, status, error_message, started_at) VALUES "
      "(1, " +
      cid +
      ", 'q', 'completed', NULL, '2024-01-01 10:00:00'), "
      "(2, " +
      cid + ", 'q', 'failed', 'Model\nunreachable', '2024-01-01 11:00:00')");
  // Only run 2 has a decision, so its route, personality and reason can come from no other run.
  h.exec(
      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, message, details) VALUES "
      "(10, 2, 1, 'orchestration_decision', 'completed', 'm', "
      "'{\"route\":\"single_domain\",\"domain\":\"research\",\"personality_mode\":\"operator\",\"reason\":\"Needs "
      "sources.\"}')");
  reload_list();
  open_first_conversation(c);
  // The run and its decision may load at different moments, so both are waited for.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("failed-run-notice")) && bool(h.host.find_by_text("Operator")); }))
      << h.host.html();
  EXPECT_THAT(by_id("failed-run-notice").text(), HasSubstr("Model\nunreachable"));
  EXPECT_TRUE(h.host.find_by_text("Run Failed"));
  // The route single_domain and the domain research are joined into one chip.
  EXPECT_TRUE(h.host.find_by_text("Single Domain: Research"));
  EXPECT_TRUE(h.host.find_by_text("Operator"));
  EXPECT_EQ(by_id("header-description").text(), "Needs sources.");

  // A newer run shows after the next refresh.
  h.exec("INSERT INTO execution_runs (id, conversation_id, user_query, status, started_at) VALUES (3, " + cid +
         ", 'q', 'in_progress', '2024-01-01 12:00:00')");
  h.host.advance(10s);
  ASSERT_TRUE(h.wait([&] { return bool(h.host.find_by_text("Run In Progress")); }));
  // The selection was on the newest run, so it follows the new one: chip, notice and timeline agree.
  ASSERT_TRUE(h.wait([&] { return !by_id("failed-run-notice") && !h.host.find_by_text("Operator"); })) << h.host.html();

  // An older run picked in the trace speaks for the whole header, and stays picked.
  h.host.find_all_by_test_id("trace-run-row")[2].click();
  // The rows run from newest to oldest, so index 2 is run 1, the completed one.
  ASSERT_TRUE(h.wait([&] { return bool(h.host.find_by_text("Run Completed")); })) << h.host.html();
  EXPECT_FALSE(h.host.find_by_text("Run In Progress"));
  // Index 1 is run 2. Its notice now reads as the selected run, because a newer one exists.
  h.host.find_all_by_test_id("trace-run-row")[1].click();
  ASSERT_TRUE(h.wait([&] { return bool(by_id("failed-run-notice")); }));
  EXPECT_THAT(by_id("failed-run-notice").text(), HasSubstr("Selected Run Failed"));
  EXPECT_TRUE(h.host.find_by_text("Run Failed"));
}

// When only the storing fails, the answer is still worth having: it stays on screen with the
// reason and a copy button, since the database has no copy to reload.
TEST_F(ChatScreen, AReplyThatCannotBeStoredStaysOnScreenWithTheReason) {
  const auto c = conversation("Thread");
  reload_list();
  open_first_conversation(c);
  // The condition lets the user's message through and fails only the assistant's.
  h.exec(
      "CREATE TRIGGER full BEFORE INSERT ON messages WHEN NEW.role = 'assistant' "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  send("Hello there");
  // wait_done() does not fit here, as it needs a stored reply; the notice and the end of the
  // pending state are waited for instead.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("unstored-reply-notice")) && !pending(); })) << h.host.html();
  // The reason is the database's own message with a full stop added.
  EXPECT_EQ(by_id("unstored-reply-notice").text(), "This reply could not be stored: database or disk is full.");
  EXPECT_TRUE(h.host.find_containing("Here is your answer."));
  EXPECT_TRUE(by_id("copy-unstored-reply"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE role = 'assistant'"), 0);
  // A later refresh of the list keeps it in view.
  h.host.advance(10s);
  // A reload reads the messages from the database, where this reply is missing, so it could easily
  // wipe the text.
  h.settle();
  EXPECT_TRUE(by_id("unstored-reply-notice"));

  // The next send starts afresh.
  h.exec("DROP TRIGGER full");
  send("Again");
  // The first reply was never stored, so this wait can be satisfied only by the second one.
  ASSERT_TRUE(wait_done());
  EXPECT_FALSE(by_id("unstored-reply-notice"));
}

// Names that are long, odd or not text: every picked file is stored under its
// row, or named with the reason under the composer; none goes missing.
TEST_F(ChatScreen, EveryPickedFileIsStoredOrNamed) {
  std::filesystem::create_directories(h.dir / "picks");
  // The first three names are 200, 240 and 255 bytes long. The last of these leaves no room for
  // the message id and position put in front of a stored name, so it has to be shortened. The
  // others hold a lone backslash, a line break and bytes that are not valid UTF-8.
  const std::vector<std::string> names = {std::string(196, 'a') + ".txt",
                                          std::string(236, 'b') + ".pdf",
                                          std::string(251, 'c') + ".csv",
                                          "\\",
                                          "two\nlines.txt",
                                          "bad\xFF\xFEname.bin"};
  std::vector<std::filesystem::path> paths;
  for (const auto& n : names) {
    paths.push_back(h.dir / "picks" / n);
    std::ofstream(paths.back()) << "bytes of " << n.size();
  }
  h.host.file_dialogs().next_open_paths(paths);
  by_id("attach-button").click();
  // All six must be pending before the send; one still missing here would be left out of the
  // message.
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("pending-attachment").size() == names.size(); }));
  send("Six files");
  ASSERT_TRUE(wait_done());
  // No notice means that nothing was refused, and the loop below then proves it file by file.
  EXPECT_FALSE(by_id("unstored-files"));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].size());
    // The name is written as hex and cast to text, so that quotes, line breaks and invalid bytes
    // need no escaping. A lone backslash becomes X'5C'.
    const std::string where = " FROM attachments WHERE filename = CAST(X'" + [&] {
      std::string hex;
      for (unsigned char ch : names[i]) hex += fmt::format("{:02X}", ch);
      return hex;
    }() + "' AS TEXT)";
    ASSERT_EQ(count("SELECT COUNT(*)" + where), 1);  // the row keeps the picked name
    // The stored path is read back from the row because a shortened or cleaned name cannot be
    // predicted from the picked one.
    const std::string stored = h.text("SELECT file_path" + where);
    // Common file systems allow 255 bytes for one name, and the added prefix counts toward that.
    EXPECT_LE(std::filesystem::path(stored).filename().string().size(), 255u);
    EXPECT_EQ(read_all(h.dir / stored), "bytes of " + std::to_string(names[i].size())) << stored;
  }

  // The folder cannot be written: the file is named with the reason, no row is left.
  std::filesystem::rename(h.dir / "kestrune_files", h.dir / "moved_files");
  // A plain file now stands where the folder was, so no file can be created beneath that path.
  std::ofstream(h.dir / "kestrune_files") << "not a folder";
  h.host.file_dialogs().next_open_paths({paths[0]});
  by_id("attach-button").click();
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_test_id("pending-attachment").size() == 1; }));
  send("One more");
  // The notice is the sign to wait for: the message itself can be stored although its file is not.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("unstored-files")); })) << h.host.html();
  EXPECT_TRUE(by_id("unstored-files").text().starts_with("Could not store " + names[0] + ": "))
      << by_id("unstored-files").text();
  // Still the six rows from before; the failed copy added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), static_cast<int64_t>(names.size()));
}

// A long history opens with its latest messages; older ones join a window at
// a time, and another conversation opens with its latest again.
TEST_F(ChatScreen, ALongHistoryOpensWithItsLatestMessages) {
  const auto c = conversation("History");
  const auto other = conversation("Other");
  // One transaction keeps the 151 inserts from being committed one by one.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 150; ++i) {
    // All 150 messages share one timestamp, so their order has to come from the ids.
    sql += "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (" + std::to_string(5000 + i) +
           ", " + std::to_string(c) + ", 'user', 'message " + std::to_string(i) + "', '2030-01-01 00:00:00');";
  }
  sql += "INSERT INTO messages (id, conversation_id, role, content) VALUES (9000, " + std::to_string(other) +
         ", 'user', 'elsewhere'); COMMIT;";
  h.exec(sql);
  reload_list();
  open_first_conversation(c);
  // Looks the bubbles up afresh on each call, since every reload changes them.
  auto bubbles = [&] { return h.host.find_all_by_test_id("user-bubble"); };
  // The window holds 60 messages. With 150 stored it starts at message 90 and leaves 90 older ones
  // for the button to announce.
  ASSERT_TRUE(h.wait([&] { return bubbles().size() == 60; })) << bubbles().size();
  EXPECT_EQ(bubbles().front().text(), "message 90");
  EXPECT_EQ(bubbles().back().text(), "message 149");
  EXPECT_EQ(by_id("show-older-messages").text(), "Show 90 older messages");

  by_id("show-older-messages").click();
  // The second window adds 60 more, so the first one shown is now message 30.
  ASSERT_TRUE(h.wait([&] { return bubbles().size() == 120; }));
  EXPECT_EQ(bubbles().front().text(), "message 30");
  by_id("show-older-messages").click();
  // Only 30 are left for the last step. It takes them all, and with nothing older the button goes
  // away.
  ASSERT_TRUE(h.wait([&] { return bubbles().size() == 150; }));
  EXPECT_FALSE(by_id("show-older-messages"));

  // Leaving the conversation is what resets its window; the other one has a single message and
  // needs no button.
  open_first_conversation(other);
  ASSERT_TRUE(h.wait([&] { return bubbles().size() == 1; }));
  open_first_conversation(c);
  // Back to 60, although all 150 were shown before the switch.
  ASSERT_TRUE(h.wait([&] { return bubbles().size() == 60; }));
}

// One huge message shows its first part; the rest comes a piece at a time,
// and the copy button copies all of it.
TEST_F(ChatScreen, AHugeMessageShowsItsFirstPartUntilAskedForAll) {
  const auto c = conversation("Huge");
  std::string big;
  // Lines are added until the text reaches 3145728 bytes, which the button shows as 3.0 MB.
  // Numbered lines make a lost or repeated piece visible in the final comparison.
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + " of a very long reply\n";
  h.exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (7000, " + std::to_string(c) +
         ", 'assistant', '" + big + "')");
  reload_list();
  open_first_conversation(c);
  // Failure output is cut to 2000 characters, since the page holds a very large message.
  ASSERT_TRUE(h.wait([&] { return bool(by_id("long-message")); })) << h.host.html().substr(0, 2000);
  EXPECT_EQ(by_id("show-all-message").text(), "Show all (3.0 MB)");
  // At most 65536 bytes are shown at first, and the next check makes sure that they are the
  // unaltered beginning.
  EXPECT_LE(by_id("assistant-bubble").text().size(), size_t{64 * 1024});
  EXPECT_TRUE(big.starts_with(by_id("assistant-bubble").text()));
  EXPECT_TRUE(by_id("copy-long-message"));

  by_id("show-all-message").click();
  // The pieces arrive on UI timers, so every poll also moves the manual clock; a plain wait would
  // never see the text grow.
  ASSERT_TRUE(h.wait([&] {
    h.host.advance(50ms);
    return by_id("assistant-bubble").text().size() == big.size();
  })) << by_id("assistant-bubble").text().size();
  // Equal size is not enough: the whole text must match, in order.
  EXPECT_EQ(by_id("assistant-bubble").text(), big);
  EXPECT_FALSE(by_id("show-all-message"));
}

// Covers three sides of a delete: a failure changes nothing, success moves the selection to the
// next conversation, and only files under the storage folder that no remaining attachment uses are
// removed.
TEST_F(ChatScreen, DeleteMovesTheSelectionAndRemovesOnlyFreedStoredFiles) {
  const auto first = conversation("First");
  const auto second = conversation("Second");
  h.exec("UPDATE conversations SET updated_at = '2024-01-0' || (id - 990) || ' 00:00:00'");  // second is newest
  std::filesystem::create_directories(h.dir / "kestrune_files");
  // One file for each rule: used only here, used by both conversations, and lying outside the
  // storage folder.
  for (const char* f : {"kestrune_files/own.txt", "kestrune_files/shared.txt", "outside.txt"}) {
    std::ofstream(h.dir / f) << "x";
  }
  h.exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (1, " + std::to_string(second) +
         ", 'user', 'm'), (2, " + std::to_string(first) + ", 'user', 'm')");
  // The first path has blanks around it and must still be matched to its file. The shared file
  // hangs on a message in each conversation, and the last row names a file that does not exist,
  // which must not stop the delete.
  h.exec(
      "INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES "
      "(1, 1, 'own.txt', ' kestrune_files/own.txt ', 'text/plain', 1), "
      "(2, 1, 's', 'kestrune_files/shared.txt', 'text/plain', 1), "
      "(3, 2, 's', 'kestrune_files/shared.txt', 'text/plain', 1), "
      "(4, 1, 'o', 'outside.txt', 'text/plain', 1), (5, 1, 'm', 'kestrune_files/missing.txt', 'text/plain', 1)");
  reload_list();
  open_first_conversation(second);

  // A failing delete changes nothing.
  h.exec("CREATE TRIGGER keep BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'locked'); END");
  // The newest conversation is listed first, so index 0 is "Second".
  h.host.find_all_by_test_id("conversation-delete")[0].click();
  // The condition never holds, so this simply runs the host for 300 ms and gives a wrong removal
  // time to show.
  h.wait([&] { return false; }, 300ms);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 2);
  // Files may go only after the rows are gone; had they been removed first, this one would be lost
  // despite the failed delete.
  EXPECT_TRUE(std::filesystem::exists(h.dir / "kestrune_files/own.txt"));
  EXPECT_EQ(by_id("header-title").text(), "Second");

  h.exec("DROP TRIGGER keep");
  h.host.find_all_by_test_id("conversation-delete")[0].click();
  ASSERT_TRUE(h.wait([&] {
    return by_id("header-title").text() == "First" && h.host.find_all_by_test_id("conversation-row").size() == 1;
  })) << h.host.html();
  EXPECT_FALSE(std::filesystem::exists(h.dir / "kestrune_files/own.txt"));
  // The message in "First" still refers to this file.
  EXPECT_TRUE(std::filesystem::exists(h.dir / "kestrune_files/shared.txt"));
  EXPECT_TRUE(std::filesystem::exists(h.dir / "outside.txt"));

  // With the last conversation gone there is nothing to select, and the screen returns to its
  // starting form.
  h.host.find_all_by_test_id("conversation-delete")[0].click();
  ASSERT_TRUE(h.wait([&] {
    return by_id("header-label").text() == "Ready to Start" && h.host.find_all_by_test_id("conversation-row").empty();
  }));
}

TEST_F(ChatScreen, ApproveArmsTheShownActionAndRejectClearsIt) {
  // Writes the three settings that make up a waiting action. The conflict clause lets it be called
  // again after an earlier action was approved or rejected.
  auto pend = [&](const char* action) {
    h.exec(std::string("INSERT INTO settings (id, key, value) VALUES (90003, 'computer_approval_state', 'pending') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
                       "INSERT INTO settings (id, key, value) VALUES (90001, 'computer_pending_tool', 'desktop') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
                       "INSERT INTO settings (id, key, value) VALUES (90002, 'computer_pending_action', '") +
           action + "') ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  };
  pend("click Save");
  reload_list();
  ASSERT_TRUE(h.wait([&] { return bool(by_id("approval-box")); })) << h.host.html();
  EXPECT_EQ(by_id("pending-action").text(), "click Save");
  EXPECT_TRUE(by_id("pending-pill"));
  // Approval is for one use: the stored state becomes approved_once, not a lasting permission.
  by_id("approve-action").click();
  ASSERT_TRUE(h.wait([&] { return !by_id("approval-box"); }));
  EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_approval_state'"), "approved_once");

  pend("type password");
  reload_list();
  ASSERT_TRUE(h.wait([&] { return bool(by_id("approval-box")); }));
  // Rejecting resets the state, empties the action and leaves a note that asks for a new proposal.
  by_id("reject-action").click();
  ASSERT_TRUE(h.wait([&] { return !by_id("approval-box"); }));
  EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_approval_state'"), "idle");
  EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_pending_action'"), "");
  EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_session_note'"),
            "Pending computer action was rejected. Kestrune should propose a new action before trying again.");

  // Where the gate refuses acting actions the strip keeps the action and
  // Reject, says why, and offers no Approve; back in approval mode it does.
  pend("type password");
  // The action was staged without a remount or a clock step, so it comes into view together with
  // the changed mode.
  by_id("supervision-mode").change("observe_only");
  ASSERT_TRUE(h.wait([&] { return bool(by_id("approve-refused")); })) << h.host.html();
  EXPECT_FALSE(by_id("approve-action"));
  // Rejecting stays possible in every mode, so a waiting action can still be cleared.
  EXPECT_TRUE(by_id("reject-action"));
  EXPECT_EQ(by_id("approve-refused").text(),
            "Approve is not offered: observe-only mode allows only observing actions.");
  // The same action becomes approvable again once the mode allows it; it was not dropped in
  // between.
  by_id("supervision-mode").change("approval_required");
  ASSERT_TRUE(h.wait([&] { return bool(by_id("approve-action")); })) << h.host.html();
  EXPECT_FALSE(by_id("approve-refused"));
}

// Approve arms the action the box showed: one staged since the strip last
// loaded is not armed, and the reload shows it for its own review.
TEST_F(ChatScreen, ApproveArmsOnlyTheActionItShowedNotOneStagedSince) {
  // Unlike the helper in the previous test this one also sets the tool, because an action is
  // identified by tool and text together.
  auto stage = [&](const char* tool, const char* action) {
    h.exec(std::string("INSERT INTO settings (id, key, value) VALUES (90003, 'computer_approval_state', 'pending') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
                       "INSERT INTO settings (id, key, value) VALUES (90001, 'computer_pending_tool', '") +
           tool +
           "') ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
           "INSERT INTO settings (id, key, value) VALUES (90002, 'computer_pending_action', '" +
           action + "') ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  };
  struct Case {
    const char* tool;
    const char* action;
  };
  // In the first case only the action's text changes, in the second the tool changes as well.
  // Either must count as a different action.
  const Case since[] = {{"clipboard_write", "click Delete"}, {"os_tool", "type secret"}};
  for (const auto& c : since) {
    stage("clipboard_write", "click Save");
    reload_list();
    ASSERT_TRUE(h.wait([&] { return bool(by_id("approve-action")); })) << h.host.html();
    // Makes sure that the box really shows the first action before a second one is staged behind
    // it.
    ASSERT_EQ(by_id("pending-action").text(), "click Save");
    stage(c.tool, c.action);  // staged after the strip loaded: the box still shows the first
    by_id("approve-action").click();
    // The click led to a reload instead of an approval. The element is tested first because the
    // box may be absent for a moment.
    ASSERT_TRUE(h.wait([&] { return by_id("pending-action") && by_id("pending-action").text() == c.action; }))
        << h.host.html();
    // Still pending: the click armed neither the old action nor the new one.
    EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_approval_state'"), "pending") << c.action;
  }
  // Shown and approved, the newer action is armed.
  by_id("approve-action").click();
  ASSERT_TRUE(h.wait([&] { return !by_id("approval-box"); }));
  EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_approval_state'"), "approved_once");
}

// An action can be staged while the engine is at work, so the strip must refresh during a reply
// and not only after it.
TEST_F(ChatScreen, AnActionWaitingDuringAReplyShowsWithinOneTick) {
  FakeReply hang = FakeReply::chat("never");
  hang.hang = true;
  h.answer_chat(hang);
  send("Open the editor");
  ASSERT_TRUE(h.wait([&] { return count("SELECT COUNT(*) FROM execution_runs WHERE status = 'running'") == 1; }));
  h.exec(
      "INSERT INTO settings (id, key, value) VALUES (90003, 'computer_approval_state', 'pending') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
      "INSERT INTO settings (id, key, value) VALUES (90002, 'computer_pending_action', 'launch gedit') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  h.host.run_until_idle();
  // Nothing tells the screen about the new rows, so without a clock step the box must not be
  // there.
  EXPECT_FALSE(by_id("approval-box"));
  h.host.advance(10s);  // the next refresh pass (the loop slept 10 s: nothing was pending then)
  ASSERT_TRUE(h.wait([&] { return bool(by_id("approval-box")); })) << h.host.html();
  // The hung reply would never end by itself, so the test stops the send before it leaves.
  h.click_from_loop(by_id("send-button"));  // stop
}

// A stored mode that the selector does not know is shown as it stands instead of being replaced
// silently.
TEST_F(ChatScreen, ModeSelectorStoresTheChoiceAndShowsAnUnknownMode) {
  h.exec(
      "INSERT INTO settings (id, key, value) VALUES (90004, 'computer_supervision_mode', 'custom_mode') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  reload_list();
  ASSERT_TRUE(h.wait([&] { return by_id("supervision-mode").prop("value") == "custom_mode"; })) << h.host.html();
  auto options = h.host.find_all_by_tag("option");
  // Four known modes and the unknown one in front. That entry is disabled, so it can be seen but
  // not chosen again.
  ASSERT_EQ(options.size(), 5u);
  EXPECT_EQ(options[0].text(), "custom_mode");
  EXPECT_TRUE(options[0].disabled());
  EXPECT_EQ(by_id("chat-status").text(), "A new conversation will be created automatically when you send.");
  by_id("supervision-mode").change("observe_only");
  // Once a known mode is stored, the extra entry is gone and four remain.
  ASSERT_TRUE(h.wait([&] { return h.host.find_all_by_tag("option").size() == 4u; }));
  EXPECT_EQ(h.text("SELECT value FROM settings WHERE key = 'computer_supervision_mode'"), "observe_only");
  EXPECT_EQ(by_id("supervision-mode").prop("value"), "observe_only");
}

TEST_F(ChatScreen, ComposerKeysAndRows) {
  h.type("line one");
  // Shift+Enter must not send. The line break itself is the browser's doing, so the text in this
  // host stays unchanged.
  h.press_enter(/*shift=*/true);
  ui::Event ime;
  ime.type = ui::EventType::kKeyDown;
  ime.key = "Enter";
  ime.is_composing = true;  // confirms an IME composition
  // Enter during a composition picks a candidate in the input method and must not send the
  // half-finished text.
  by_id("composer-input").fire(ime);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 0);
  EXPECT_EQ(h.composer_text(), "line one");
  h.type("a\nb\nc");
  // Three lines give three rows, so the field grows with its text.
  EXPECT_EQ(by_id("composer-input").attr("rows"), "3");
  EXPECT_FALSE(by_id("animated-placeholder"));
  // Blanks alone count as nothing to send, both for the button and for Enter.
  h.type("   ");
  EXPECT_TRUE(by_id("send-button").disabled());
  h.press_enter();
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 0);
  h.type("");
  // The hint depends on an empty field, so it returns when the text is cleared.
  EXPECT_TRUE(by_id("animated-placeholder"));
}

// Steps the manual clock through one full cycle: 45 ms for each typed character, a pause of 1500
// ms, 30 ms for each erased one, and 400 ms before the next phrase.
TEST_F(ChatScreen, PlaceholderTypesAndErasesTheHints) {
  auto shown = [&] { return by_id("animated-placeholder").text(); };
  h.host.run_until_idle();
  EXPECT_EQ(shown(), "T");
  h.host.advance(45ms);
  EXPECT_EQ(shown(), "Ty");
  const std::string first = "Type anything to start a new conversation...";
  // Two of the 44 characters are showing, so 42 steps complete the phrase. They are taken one at a
  // time because each step sets the timer for the next.
  for (size_t k = 2; k < first.size(); ++k) h.host.advance(45ms);
  EXPECT_EQ(shown(), first);
  h.host.advance(45ms);  // the last character's step, then the rest
  h.host.advance(1500ms);
  // The pause is over and the first character has been erased, which leaves 43.
  EXPECT_EQ(shown(), first.substr(0, first.size() - 1));
  // Erases the remaining 43 characters, one for each step.
  for (size_t k = 0; k < first.size() - 1; ++k) h.host.advance(30ms);
  EXPECT_EQ(shown(), "");
  // A conversation selected now: the next phrase comes from the other column.
  const auto c = conversation("Chosen");
  // The switch happens between two phrases, while the placeholder is empty, so the next phrase is
  // the first to depend on the selection.
  h.host.find_by_test_id("new-conversation").click();  // creates and selects
  ASSERT_TRUE(h.wait([&] { return by_id("header-label").text() == "Conversation Workspace"; }));
  (void)c;
  // First the step that ends the erasing, then the pause before the next phrase begins with its
  // first letter.
  h.host.advance(30ms);
  h.host.advance(400ms);
  EXPECT_EQ(shown(), "R");  // "Request a follow-up, summary, or next step..."
}

// Small shell scripts stand in for the probe's program. Only a clean exit with one whole number
// counts as a reading; everything else gives the neutral "System Load" at 0.
TEST(SystemLoadProbe, FakeNvidiaSmi) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* script;
    screens::conversations::SystemLoad want;
  };
  // The hanging script uses exec, so the sleep takes over the shell's process and ending that
  // process leaves no child behind.
  const Case cases[] = {
      {"whole", "echo 37", {"GPU Load", 37}},
      {"decimal", "echo 37.5", {"System Load", 0}},
      {"two lines", "printf '37\\n12\\n'", {"System Load", 0}},
      {"exit 1", "echo 37; exit 1", {"System Load", 0}},
      {"hang", "exec sleep 30", {"System Load", 0}},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    // The temporary stream closes at the end of the statement; a script still open for writing
    // could fail to start.
    std::ofstream(path) << "#!/bin/sh\n" << c.script << "\n";
    // A new file is not executable by default, and without this every case would fail for the
    // wrong reason.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(screens::conversations::probe_system_load(path.string()), c.want) << c.name;
    // The sleep lasts 30 seconds, so staying under five shows that the probe gives up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
  }
  // A program that does not exist gives the same neutral reading, not an error.
  EXPECT_EQ(screens::conversations::probe_system_load((dir / "absent").string()),
            (screens::conversations::SystemLoad{"System Load", 0}));
}

TEST_F(ChatScreen, LoadCardShowsTheProbeReading) {
  ASSERT_TRUE(h.wait([&] { return bool(by_id("system-load-label")); }));
  // No GPU on the test machines: the probe fails and the card says so.
  if (by_id("system-load-label").text() == "System Load") {
    EXPECT_EQ(by_id("system-load-value").text(), "0%");
  }
  // The bar's width is checked on every machine, with or without a GPU, so only its presence is
  // tested and not a number.
  EXPECT_THAT(by_id("system-load-bar").attr("style").value_or(""), HasSubstr("width: "));
}

}  // namespace
}  // namespace kestrune::testing
