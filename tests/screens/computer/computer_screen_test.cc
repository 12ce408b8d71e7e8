// The computer-control screen: what it says against what the gate does, the
// session operations on a real store (with a failing write where it shows),
// and the page with a staged action.
#include "screens/computer/computer_page.h"

#include "backend/computer_session.h"
#include "screens/computer/operations.h"
#include "screens/computer/posture.h"
#include "screens/computer/session_state_badge.h"
#include "screens/status_parts/stored_screen_test.h"
#include "tools/desktop/desktop_wiring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace kestrune::screens::computer {
namespace {

using namespace std::chrono_literals;
// Compares three things that must agree: the words the computer-control page shows, the settings
// the session operations write, and what the desktop gate does with an action. The posture tests
// turn a settings map into a view, and one of them also puts the same settings into a database and
// asks the gate. The operation tests run on a stored settings table and block single keys to
// expose the order of writes. The page tests mount the screen, change settings behind its back,
// make it reread by timer or Refresh, and wait with settle before they check. Settings are the
// only state these parts share, so each test seeds the keys it depends on.
constexpr int64_t kNow = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

TEST(ComputerPosture, SessionAndPendingTables) {
  struct Case {
    SettingsMap stored;
    const char* label;
    const char* next_step;
    const char* description_starts;
  };
  // State names match exactly. "Paused" with a capital, "running" and an empty string all show as
  // Idle, yet they get the "Review the current session state" step, while a state that was never
  // stored gets "Start an approval session". An empty mode differs from an absent one too: absent
  // reads as Approval Required, empty as an unknown posture.
  const Case cases[] = {
      {{},
       "Idle",
       "Start an approval session before handing over any desktop task.",
       "Approval required. Every acting"},
      {{{"computer_session_state", "Paused"}},
       "Idle",
       "Review the current session state before continuing.",
       "Approval required."},
      {{{"computer_session_state", "running"}},
       "Idle",
       "Review the current session state before continuing.",
       "Approval required."},
      {{{"computer_session_state", ""}, {"computer_supervision_mode", ""}},
       "Idle",
       "Review the current session state before continuing.",
       "Unknown supervision posture."},
      {{{"computer_session_state", "approval_session"}, {"computer_approval_state", "pending"}},
       "Approval Session",
       "Approve or reject the staged desktop action.",
       "Approval session active."},
      {{{"computer_session_state", "approval_session"}},
       "Approval Session",
       "Continue the task and review each staged action before approval.",
       "Approval session active."},
      {{{"computer_supervision_mode", "observe_only"}},
       "Idle",
       "Start an approval session before handing over any desktop task.",
       "Observation only."},
      {{{"computer_session_state", "approval_session"}, {"computer_supervision_mode", "observe_only"}},
       "Approval Session",
       "Continue the task and review each staged action before approval.",
       "Approval session active, but the mode is Observe Only: acting actions are refused."},
      {{{"computer_session_state", "trusted_session"}, {"computer_supervision_mode", "session_trusted"}},
       "Trusted Session",
       "Monitor the trace and keep the allowlist narrow while actions execute.",
       "Trusted session active. Kestrune can execute"},
      {{{"computer_session_state", "trusted_session"}},
       "Trusted Session",
       "Monitor the trace and keep the allowlist narrow while actions execute.",
       "Trusted session active, but the mode is Approval Required: acting actions still wait for approval."},
      {{{"computer_session_state", "trusted_session"}, {"computer_supervision_mode", "observe_only"}},
       "Trusted Session",
       "Monitor the trace and keep the allowlist narrow while actions execute.",
       "Trusted session active, but the mode is Observe Only: acting actions are refused."},
      {{{"computer_session_state", "trusted_session"}, {"computer_supervision_mode", "custom"}},
       "Trusted Session",
       "Monitor the trace and keep the allowlist narrow while actions execute.",
       "Trusted session active, but the mode is not one Kestrune knows: acting actions still wait for approval."},
      {{{"computer_session_state", "emergency_stopped"}},
       "Emergency Stop",
       "Reset the session after reviewing what triggered the stop.",
       "Emergency stop active."},
  };
  for (const auto& c : cases) {
    const ComputerSupervision stored = backend::computer_supervision_from(c.stored);
    // The view gets the gate's outlook as an argument instead of judging the mode itself. That is
    // how a trusted session under Approval Required can say that acting actions still wait.
    const SessionView v = session_view(stored, tools::desktop_gate_outlook(stored, kNow));
    EXPECT_EQ(v.label, c.label);
    EXPECT_EQ(v.next_step, c.next_step) << c.label;
    // rfind with position 0 can match only at the very start, so this is a prefix test: it yields
    // 0 for a match and npos otherwise. The rows can then leave out the rest of a long
    // description.
    EXPECT_EQ(v.description.rfind(c.description_starts, 0), 0u) << v.description;
  }
  // A tool name shows only while the approval state is exactly "pending". With no tool the text
  // falls back to a general one, and "Pending" counts as nothing pending.
  EXPECT_EQ(pending_text("pending", "os_tool"), "Waiting: os_tool");
  EXPECT_EQ(pending_text("pending", ""), "Waiting for approval");
  EXPECT_EQ(pending_text("idle", "os_tool"), "No pending action");
  EXPECT_EQ(pending_text("Pending", "os_tool"), "No pending action");
  // The badge follows the same exact match as the label: "Paused" falls back to the grey Idle
  // look, and only "paused" is the real state.
  EXPECT_EQ(session_badge_look("Paused").label, "Idle");
  EXPECT_EQ(session_badge_look("Paused").tone, "bg-slate-100 text-slate-500");
  EXPECT_EQ(session_badge_look("paused").label, "Paused");
  EXPECT_EQ(display_form("approval_session"), "approval session");
}

// The verdict the screen words its session from is what the gate does with
// a new observing and a new acting action, row by row.
TEST(ComputerPosture, TheScreensVerdictIsWhatTheGateDoes) {
  // This is 3,600 seconds before kNow, well past the session time-out, so a trusted session that
  // would otherwise run is refused.
  const std::string hour_ago = "2023-11-14T21:13:20+00:00";
  using V = tools::GateOutcome::Verdict;
  struct Case {
    SettingsMap stored;
    V acting;
  };
  // Mode and session state decide together. trusted_auto_run runs an action with no session
  // stored, but an observing session turns the same mode into a refusal and an approval session
  // turns it into a wait. session_trusted needs a trusted session before anything runs. A used-up
  // or unreadable action budget refuses whatever the session is.
  const Case cases[] = {
      {{}, V::kWaitForApproval},
      {{{"computer_supervision_mode", "observe_only"}}, V::kRefused},
      {{{"computer_supervision_mode", "session_trusted"}}, V::kWaitForApproval},
      {{{"computer_supervision_mode", "trusted_auto_run"}}, V::kRun},
      {{{"computer_session_state", "observing"}, {"computer_supervision_mode", "trusted_auto_run"}}, V::kRefused},
      {{{"computer_session_state", "approval_session"}, {"computer_supervision_mode", "trusted_auto_run"}},
       V::kWaitForApproval},
      {{{"computer_session_state", "trusted_session"}}, V::kWaitForApproval},
      {{{"computer_session_state", "trusted_session"}, {"computer_supervision_mode", "observe_only"}}, V::kRefused},
      {{{"computer_session_state", "trusted_session"}, {"computer_supervision_mode", "session_trusted"}}, V::kRun},
      {{{"computer_session_state", "trusted_session"},
        {"computer_supervision_mode", "session_trusted"},
        {"computer_session_started_at", hour_ago}},
       V::kRefused},
      {{{"computer_session_state", "approval_session"}, {"computer_session_action_count", "25"}}, V::kRefused},
      {{{"computer_supervision_max_actions", "abc"}}, V::kRefused},
      {{{"computer_supervision_mode", ""}}, V::kWaitForApproval},
  };
  // The gate reads this fixed clock and the outlook below is given the same kNow, so both judge
  // the time-out at one moment and the result does not depend on the day the test runs.
  FakeClock clock(kNow);
  tools::GateOptions options;
  options.clock = clock.clock();
  for (const auto& c : cases) {
    // Each row gets its own empty database, so an action staged or a setting written by the gate
    // in one row cannot change the verdict of the next.
    auto db = db::Database::adopt(std::move(*db::Connection::open_memory()));
    db.call([&](db::Connection& conn) {
      // A failing ASSERT returns from the lambda only, not from the test, so the row still goes on
      // to the checks below.
      ASSERT_TRUE(
          conn.exec("CREATE TABLE settings (id BIGINT PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT "
                    "NULL, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)"));
      for (const auto& [k, v] : c.stored) ASSERT_TRUE(backend::set_setting(conn, k, v));
    });
    const ComputerSupervision stored = backend::computer_supervision_from(c.stored);
    // The view is computed from the map while the gate reads the database. The two paths meet only
    // in the expected verdict, which is what makes the comparison worth something.
    const SessionView view = session_view(stored, tools::desktop_gate_outlook(stored, kNow));
    std::string what;
    for (const auto& [k, v] : c.stored) what += k + "=" + v + " ";
    EXPECT_EQ(view.acting, c.acting) << what;

    std::atomic<bool> cancel{true};  // a waiting action gives up at once after staging itself
    tools::DesktopActionRequest req{"os_tool", "click", "computer", "click at (1, 2)", {{"gedit", "Notes", ""}}, false};
    // An empty result means the action may run. Otherwise the result carries the text that
    // explains why it did not.
    auto verdict = tools::check_desktop_action(db, req, cancel, options);
    switch (c.acting) {
      case V::kRun:
        EXPECT_FALSE(verdict) << what;
        break;
      case V::kWaitForApproval:
        ASSERT_TRUE(verdict) << what;
        // With cancel already set, a waiting action comes back as a failure as well, so only its
        // wording tells a wait from a refusal.
        EXPECT_NE(verdict->details().find("waited for approval"), std::string::npos) << what;
        break;
      case V::kRefused:
        ASSERT_TRUE(verdict) << what;
        // A refusal has to come before any waiting. Finding "waited" here would mean the action
        // had been staged for the operator although it could not run.
        EXPECT_EQ(verdict->details().find("waited"), std::string::npos) << what;
        if (!view.refusal.empty()) {
          // The gate's text starts with a fixed prefix that the screen leaves out. Cutting it off
          // by its length leaves the bare reason, which must appear inside the screen's own
          // sentence.
          EXPECT_NE(view.refusal.find(verdict->details().substr(tools::kGuardrailPrefix.size())), std::string::npos)
              << what;
        }
        break;
    }
    // The same request, now only observing, must pass in every row, including those with a spent
    // budget, an expired session or an observe-only mode. The rows hold no paused or
    // emergency-stopped session, so this says nothing about those two.
    req.observing = true;
    EXPECT_FALSE(tools::check_desktop_action(db, req, cancel, options)) << what << "(observing)";
  }
}

// Runs the operations directly on the store's connection, without a page. The helpers write
// settings one by one, so a test can build any mix of session, approval and pending action, even
// one the operations would not produce.
class SessionOperations : public ::testing::Test {
 protected:
  std::string get(const std::string& key) { return backend::get_setting(store.conn(), key); }
  // Returns void because ASSERT_TRUE needs a void function. It fails the test if the key is
  // blocked, so a value must be set before fail_writes_of is called for its key.
  void set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(backend::set_setting(store.conn(), key, value));
  }
  // Writes what a waiting action leaves in the settings, with the approval state at "pending". A
  // test that wants another approval state overwrites it afterwards, since a later call to stage
  // would reset it.
  void stage(const std::string& tool, const std::string& action) {
    set("computer_approval_state", "pending");
    set("computer_pending_tool", tool);
    set("computer_pending_action", action);
    set("computer_pending_domain", "computer");
  }
  // Makes writes of one key fail while all other keys still work. Both INSERT and UPDATE need a
  // trigger, because a setting may be new or already present. ABORT undoes the failing statement,
  // so the old value stays. The key goes straight into the trigger's name and the SQL, so it must
  // be a plain identifier, and a second call for the same key would clash with the existing
  // triggers.
  void fail_writes_of(const std::string& key) {
    for (const char* op : {"INSERT", "UPDATE"}) {
      store.exec(std::string("CREATE TRIGGER fail_") + op + "_" + key + " BEFORE " + op +
                 " ON settings WHEN NEW.key = '" + key + "' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    }
  }
  testing::TestStore store;
};

TEST_F(SessionOperations, EffectOfEachOperation) {
  FakeClock clock(kNow);
  struct Case {
    SessionOperation op;
    const char* state;  // nullptr: unchanged
    const char* note_starts;
    bool new_session;  // start time now and count "0"
    bool ended;        // start time empty and count "0"
  };
  // Three operations start a session, one ends it, and pause and emergency stop leave the start
  // time and the count alone. A paused session therefore keeps the budget it has used and its age.
  const Case cases[] = {
      {SessionOperation::kObserve, "observing", "Observation mode enabled.", true, false},
      {SessionOperation::kApprovalSession, "approval_session", "Approval-required session started.", true, false},
      {SessionOperation::kTrustedSession, "trusted_session",
       "Trusted computer session started, but the mode is Approval Required: acting actions still wait", true, false},
      {SessionOperation::kEnd, "idle", "No supervised computer session is active.", false, true},
      {SessionOperation::kPause, "paused", "Computer supervision paused.", false, false},
      {SessionOperation::kEmergencyStop, "emergency_stopped", "Emergency stop engaged.", false, false},
  };
  for (const auto& c : cases) {
    set("computer_session_started_at", "2023-11-14T20:00:00+00:00");
    set("computer_session_action_count", "7");
    // Each row begins with an action already approved but not yet run. Every operation must
    // withdraw that approval, or it could be spent later under a different session state.
    stage("os_tool", "click");
    set("computer_approval_state", "approved_once");
    run_session_operation(store.conn(), c.op, clock.clock());
    EXPECT_EQ(get("computer_session_state"), c.state);
    EXPECT_EQ(get("computer_session_note").rfind(c.note_starts, 0), 0u)
        << c.state << ": " << get("computer_session_note");
    // A new session takes the fixed clock's time, an ended one has an empty start time, and the
    // other two keep the seeded 20:00:00. The count goes along with it: "0" for the first two
    // kinds, the seeded "7" for the rest.
    const std::string started = c.new_session ? "2023-11-14T22:13:20+00:00"
                                : c.ended     ? ""
                                              : "2023-11-14T20:00:00+00:00";
    EXPECT_EQ(get("computer_session_started_at"), started) << c.state;
    EXPECT_EQ(get("computer_session_action_count"), c.new_session || c.ended ? "0" : "7") << c.state;
    // This holds for all six operations, so no staged or approved action outlives a change of
    // session.
    EXPECT_EQ(get("computer_approval_state"), "idle") << c.state;
    EXPECT_EQ(get("computer_pending_action"), "") << c.state;
    EXPECT_EQ(get("computer_pending_domain"), "") << c.state;
  }
  // A trusted session under a mode that trusts announces the full trust.
  set("computer_supervision_mode", "session_trusted");
  // In the table above no mode was stored, so the same operation gave a warning. The note is
  // worded from the mode at the moment the session starts.
  run_session_operation(store.conn(), SessionOperation::kTrustedSession, clock.clock());
  EXPECT_EQ(get("computer_session_note"),
            "Trusted computer session started. Kestrune may execute bounded desktop actions inside the configured "
            "policy guardrails.");
  set("computer_supervision_mode", "observe_only");
  run_session_operation(store.conn(), SessionOperation::kTrustedSession, clock.clock());
  EXPECT_EQ(get("computer_session_note"),
            "Trusted computer session started, but the mode is Observe Only: acting actions are refused.");
  set("computer_supervision_mode", "approval_required");
  // Start times: a fraction only when there is one, with 3, 6 or 9 digits.
  clock.set_wall_ms(kNow + 500);
  // The clock now stands 500 ms past a full second, so the time gains ".500". The rows above had
  // no fraction and therefore no decimal point.
  run_session_operation(store.conn(), SessionOperation::kObserve, clock.clock());
  EXPECT_EQ(get("computer_session_started_at"), "2023-11-14T22:13:20.500+00:00");

  // Approve and reject, in an approval session (an observation session refuses the approval).
  run_session_operation(store.conn(), SessionOperation::kApprovalSession, clock.clock());
  // The spaces around the tool name test two rules at once: approval compares the stored text
  // exactly as it is, while the note shows the trimmed name.
  stage("  os_tool ", "click at (1, 2)");
  auto armed = tools::approve_pending_action(store.conn(), "  os_tool ", "click at (1, 2)", kNow);
  // There are two levels of answer. The outer one says whether the call itself worked, and kind
  // says what became of the approval.
  ASSERT_TRUE(armed);
  EXPECT_EQ(armed->kind, tools::ApprovalAnswer::Kind::kArmed);
  EXPECT_EQ(get("computer_approval_state"), "approved_once");
  EXPECT_EQ(get("computer_session_note"),
            "Next approved computer action is armed.\nTool: os_tool\nAction: click at (1, 2)");
  // Arming leaves the pending fields in place and unchanged, so the approved action can still be
  // identified.
  EXPECT_EQ(get("computer_pending_tool"), "  os_tool ");
  // The action is already armed here, so this also shows that a rejection takes back an approval
  // that has been given and not only one still waiting.
  reject_pending(store.conn());
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_EQ(get("computer_pending_tool"), "");
  EXPECT_EQ(get("computer_session_note"),
            "Pending computer action was rejected. Kestrune should propose a new action before trying again.");
}

// Approval carries the tool and action the operator saw. If either differs from the stored one, or
// the stored state is no longer "pending", nothing may be armed.
TEST_F(SessionOperations, ApprovalArmsOnlyTheActionShown) {
  struct Case {
    const char* approval;
    const char* tool;
    const char* action;
  };
  const Case changed[] = {
      {"pending", "os_tool", "click at (9, 9)"},  // another action staged meanwhile
      {"pending", "clipboard_write", "click at (1, 2)"},
      {"idle", "os_tool", "click at (1, 2)"},  // rejected or withdrawn meanwhile
      {"approved_once", "os_tool", "click at (1, 2)"},
  };
  for (const auto& c : changed) {
    // stage sets "pending" itself, so the row's own approval state has to be written after it.
    stage(c.tool, c.action);
    set("computer_approval_state", c.approval);
    set("computer_session_note", "before");
    auto armed = tools::approve_pending_action(store.conn(), "os_tool", "click at (1, 2)", kNow);
    // A mismatch is an ordinary answer of kind kChanged and not a failed call, so the outer result
    // is still set.
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->kind, tools::ApprovalAnswer::Kind::kChanged) << c.tool << " " << c.action << " " << c.approval;
    // Neither the state nor the note may move. In the last row the earlier approval stays as it
    // was instead of being given a second time.
    EXPECT_EQ(get("computer_approval_state"), c.approval);
    EXPECT_EQ(get("computer_session_note"), "before");
  }
}

TEST_F(SessionOperations, AFailingNoteWrite) {
  // Read before the writes are blocked, so the last check can compare with whatever note the store
  // starts with.
  const std::string note_before = get("computer_session_note");
  fail_writes_of("computer_session_note");
  set("computer_session_started_at", "2023-11-14T20:00:00+00:00");
  stage("os_tool", "click");
  // A session start stops at the failed note: the new state stays, nothing after it is written.
  run_session_operation(store.conn(), SessionOperation::kObserve);
  EXPECT_EQ(get("computer_session_state"), "observing");
  EXPECT_EQ(get("computer_session_started_at"), "2023-11-14T20:00:00+00:00");
  // The staged action is still pending because clearing it comes after the note. Moving the clear
  // ahead of the note would change this result.
  EXPECT_EQ(get("computer_approval_state"), "pending");
  // Pause runs all three steps.
  run_session_operation(store.conn(), SessionOperation::kPause);
  EXPECT_EQ(get("computer_session_state"), "paused");
  // The same failing note does not stop a pause, so the staged action is still withdrawn when the
  // session halts.
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_EQ(get("computer_session_note"), note_before);
}

TEST_F(SessionOperations, RejectWritesItsNoteOnlyAfterTheClear) {
  // Staging has to come before the block, because it writes the approval state that is about to be
  // refused.
  stage("os_tool", "click");
  set("computer_session_note", "before");
  fail_writes_of("computer_approval_state");
  reject_pending(store.conn());
  EXPECT_EQ(get("computer_session_note"), "before");
  // Only the approval state is blocked, yet the tool is still there too. A clear that fails must
  // not leave half an action behind, nor a note claiming that it was rejected.
  EXPECT_EQ(get("computer_pending_tool"), "os_tool");
}

class ComputerScreen : public testing::StoredScreenTest {};

TEST_F(ComputerScreen, AStagedActionShowsWithinASecondAndStaysText) {
  mount(&ComputerControl);
  // Settings reach the page after mounting, so each page test first waits for the label to show
  // Idle. A check made earlier could see an unfinished page.
  ASSERT_TRUE(settle([&] { return text_of("session-label") == "Idle"; }));
  EXPECT_EQ(text_of("pending-text"), "No pending action");
  EXPECT_TRUE(host.find_by_test_id("computer-supervisor") || host.find_by_test_id("supervisor-missing"));

  // The text holds a line break, leading spaces, a tag and a tab, so one comparison shows that
  // whitespace survives and that markup stays plain text.
  const std::string action = "type into Notes:\n  <img src=x onerror=alert(1)>\tdone";
  store_setting("computer_session_state", "approval_session");
  store_setting("computer_approval_state", "pending");
  store_setting("computer_pending_tool", "os_tool");
  store_setting("computer_pending_action", action);
  host.advance(1s);  // the screen rereads its settings every second
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("approve-action")); }));
  EXPECT_EQ(text_of("pending-action"), action);  // one text node: nothing parsed as markup
  EXPECT_TRUE(host.find_all_by_tag("img").empty());
  EXPECT_EQ(text_of("pending-text"), "Waiting: os_tool");
  EXPECT_EQ(text_of("next-step"), "Approve or reject the staged desktop action.");

  // Another action is staged before the operator clicks: nothing is armed.
  store_setting("computer_pending_action", "click at (5, 5)");
  // The page has not reread its settings, so the click still sends the old text. The approval
  // compares it with the stored "click at (5, 5)", finds a difference and arms nothing.
  host.find_by_test_id("approve-action").click();
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("pending-changed")); }));
  EXPECT_EQ(text_of("pending-changed"), "The pending action changed; review it before approving.");
  EXPECT_EQ(stored("computer_approval_state"), "pending");
  ASSERT_TRUE(settle([&] { return text_of("pending-action") == "click at (5, 5)"; }));  // the reload shows the new one

  // The new text is now both shown and stored, so the same button succeeds, and the notice about
  // the change goes away.
  host.find_by_test_id("approve-action").click();
  ASSERT_TRUE(settle([&] { return stored("computer_approval_state") == "approved_once"; }));
  ASSERT_TRUE(settle([&] { return !host.find_by_test_id("pending-changed"); }));

  host.find_by_test_id("reject-action").click();
  ASSERT_TRUE(settle([&] { return !host.find_by_test_id("approve-action"); }));
  EXPECT_EQ(stored("computer_pending_action"), "");
}

// Approve is offered only where the gate would let the staged action run:
// in every state the gate refuses, the box keeps the action and Reject, says
// why, and has no Approve.
TEST_F(ComputerScreen, ApproveIsOfferedOnlyWhereTheGateAllowsIt) {
  // These times come from the system clock and not from kNow, because the mounted page judges the
  // time-out by the real time.
  const std::string recent = now_rfc3339();
  const std::string hour_ago = now_rfc3339(FakeClock(Clock::system().wall_ms() - 3'600'000).clock());
  struct Case {
    std::vector<std::pair<const char*, std::string>> settings;
    const char* refusal;  // nullptr: Approve is offered
  };
  // When several reasons apply, the mode speaks first: observe-only is named even with a trusted
  // session stored. A count of 25 against the default limit of 25 is already used up, so the limit
  // itself is refused.
  const Case cases[] = {
      {{}, nullptr},
      {{{"computer_session_state", "approval_session"}}, nullptr},
      {{{"computer_supervision_mode", "observe_only"}}, "observe-only mode allows only observing actions."},
      {{{"computer_supervision_mode", "observe_only"}, {"computer_session_state", "trusted_session"}},
       "observe-only mode allows only observing actions."},
      {{{"computer_session_state", "observing"}}, "an observation session allows only observing actions."},
      {{{"computer_session_state", "paused"}},
       "the computer session is paused; resume or end it before any desktop action."},
      {{{"computer_session_state", "emergency_stopped"}},
       "emergency stop is engaged; reset the session before any desktop action."},
      {{{"computer_session_action_count", "25"}}, "the action budget of 25 actions for this session is used up."},
      {{{"computer_supervision_max_actions", "abc"}}, "the action budget setting is not a number ('abc')."},
      {{{"computer_session_state", "approval_session"}, {"computer_session_started_at", hour_ago}},
       "the session time-out of 600000 ms has passed; start a new session."},
      {{{"computer_session_state", "approval_session"}, {"computer_session_started_at", recent}}, nullptr},
  };
  mount(&ComputerControl);
  ASSERT_TRUE(settle([&] { return text_of("session-label") == "Idle"; }));
  for (const auto& c : cases) {
    // The page and its store last through all rows, so every key that a row may touch goes back to
    // its default first. Otherwise an earlier refusal would leak into the next row.
    for (const char* key : {"computer_supervision_mode", "computer_session_state", "computer_session_action_count",
                            "computer_supervision_max_actions", "computer_session_started_at"}) {
      // at() throws for a missing key, so a key added to the loop needs an entry here too.
      static const std::map<std::string, std::string> kDefaults = {{"computer_supervision_mode", "approval_required"},
                                                                   {"computer_session_state", "idle"},
                                                                   {"computer_session_action_count", "0"},
                                                                   {"computer_supervision_max_actions", "25"},
                                                                   {"computer_session_started_at", ""}};
      store_setting(key, kDefaults.at(key));
    }
    std::string what;
    for (const auto& [k, v] : c.settings) {
      store_setting(k, v);
      what += std::string(k) + "=" + v + " ";
    }
    store_setting("computer_approval_state", "pending");
    store_setting("computer_pending_tool", "clipboard_write");
    store_setting("computer_pending_action", "write 2 characters to the clipboard:\nhi");
    host.find_by_test_id("refresh-computer").click();
    if (!c.refusal) {
      // Approve must be present and the refusal gone, because a refusal from an earlier row may
      // still be on the page until the reload arrives.
      ASSERT_TRUE(settle([&] {
        return host.find_by_test_id("approve-action") && !host.find_by_test_id("approve-refused");
      })) << what;
      continue;
    }
    const std::string says = std::string("Approve is not offered: ") + c.refusal;
    // Waits for this row's exact sentence and not just for the element, which may still hold the
    // previous row's reason.
    ASSERT_TRUE(settle([&] { return host.find_by_test_id("approve-refused") && text_of("approve-refused") == says; }))
        << what << ": " << (host.find_by_test_id("approve-refused") ? text_of("approve-refused") : "(none)");
    EXPECT_FALSE(host.find_by_test_id("approve-action")) << what;
    // Reject stays in every refused state, so the operator can always clear an action that cannot
    // run.
    EXPECT_TRUE(host.find_by_test_id("reject-action")) << what;
  }
}

// What the operator approves is the exact text, shown as text; the box counts
// down the gate's deadline and, once closed, says why the action did not run.
TEST_F(ComputerScreen, ThePendingBoxShowsTheTextTheTimeLeftAndTheOutcome) {
  mount(&ComputerControl);
  ASSERT_TRUE(settle([&] { return text_of("session-label") == "Idle"; }));
  const std::string text = "</div><script>alert(1)</script>\n  two  spaces & <b>bold</b>";
  store_setting("computer_approval_state", "pending");
  store_setting("computer_pending_tool", "clipboard_write");
  // Built by the gate's own function, so the page is tested with the summary a real clipboard
  // request would have.
  store_setting("computer_pending_action", tools::gate_request("clipboard_write", "write", {{"text", text}}).summary);
  store_setting("computer_pending_deadline_ms", std::to_string(Clock::system().wall_ms() + 125'000));
  host.find_by_test_id("refresh-computer").click();
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("approval-countdown")); }));
  // The count covers the whole text: 31 characters of tags and script, one line break and 27 in
  // the second line make 59. Spaces and markup count like anything else.
  EXPECT_EQ(text_of("pending-action"), "write 59 characters to the clipboard:\n" + text);
  EXPECT_TRUE(host.find_all_by_tag("script").empty());
  EXPECT_TRUE(host.find_all_by_tag("b").empty());
  const std::string left = text_of("approval-countdown");
  // 125 seconds are 2 min 5 s. The real clock may pass a second before the page draws, so 2 min 4
  // s is accepted as well.
  EXPECT_TRUE(left == "Time left to approve: 2 min 5 s" || left == "Time left to approve: 2 min 4 s") << left;

  // Below one minute the minutes are left out, hence "42 s" and not "0 min 42 s".
  store_setting("computer_pending_deadline_ms", std::to_string(Clock::system().wall_ms() + 42'000));
  host.advance(1s);  // the once-a-second reread moves the countdown
  ASSERT_TRUE(settle([&] {
    const std::string t = text_of("approval-countdown");
    return t == "Time left to approve: 42 s" || t == "Time left to approve: 41 s";
  }));

  // The gate closes the box when nobody approved in time.
  store_setting("computer_approval_state", "idle");
  // The test writes by hand what closing the box leaves behind: state idle, no tool or action, and
  // an outcome.
  store_setting("computer_pending_tool", "");
  store_setting("computer_pending_action", "");
  store_setting("computer_pending_outcome", "nobody approved the pending action within 600 s.");
  host.find_by_test_id("refresh-computer").click();
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("pending-outcome")); }));
  EXPECT_EQ(text_of("pending-outcome"),
            "The last staged action was not run: nobody approved the pending action within 600 s.");
  // The deadline was never cleared from the store, so the countdown must depend on a pending
  // action and not on the deadline alone.
  EXPECT_FALSE(host.find_by_test_id("approval-countdown"));
}

TEST_F(ComputerScreen, GuardrailsAndSessionButtons) {
  mount(&ComputerControl);
  ASSERT_TRUE(settle([&] { return text_of("session-label") == "Idle"; }));
  // The Icons font has no emergency_home: the Symbols font draws it.
  const auto symbols = host.find_all_by_class("material-symbols-outlined");
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].text(), "emergency_home");
  // The text has four lines, one of them empty and one only spaces. Those two do not count, which
  // leaves the 2 in the third metric.
  host.find_by_test_id("allowlist").input("chrome.exe\r\n\n   \nVisual Studio Code  ");
  ASSERT_TRUE(settle([&] { return host.find_all_by_test_id("metric-value")[2].text() == "2"; }));
  // The list is stored exactly as typed, with the carriage return and the trailing spaces. Tidying
  // happens only when it is counted.
  EXPECT_EQ(stored("computer_supervision_allowlist"), "chrome.exe\r\n\n   \nVisual Studio Code  ");

  // Known values are stored first, so a refused edit can be told from one that was saved.
  store_setting("computer_supervision_max_actions", "25");
  store_setting("computer_supervision_session_timeout_ms", "600000");
  // 0 and 201 lie outside the range, and the others are not plain digits: "1e3" and " 5" are
  // refused although a lenient parser would read a number from them.
  for (const char* bad : {"0", "201", "abc", "", "1e3", " 5"}) {
    host.find_by_test_id("max-actions").change(bad);
    ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("max-actions-error")); })) << bad;
    EXPECT_EQ(stored("computer_supervision_max_actions"), "25") << bad;
  }
  // 200 is accepted while 201 was not, which fixes the upper limit as inclusive.
  host.find_by_test_id("max-actions").change("200");
  ASSERT_TRUE(settle([&] { return stored("computer_supervision_max_actions") == "200"; }));
  host.find_by_test_id("session-timeout").change("9999");
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("session-timeout-error")); }));
  EXPECT_EQ(stored("computer_supervision_session_timeout_ms"), "600000");

  host.find_by_test_id("supervision-mode").change("trusted_auto_run");
  ASSERT_TRUE(settle([&] { return text_of("mode-display") == "trusted auto run"; }));

  struct Step {
    const char* button;
    const char* label;
  };
  // Each click starts from the state the previous one left, so the list also shows that observing
  // can follow an emergency stop and that a trusted session can follow a pause. Neighbouring steps
  // have different labels, so the wait cannot be met by the old state.
  const Step steps[] = {{"session-emergency-stop", "Emergency Stop"},
                        {"session-observe", "Observing"},
                        {"session-pause", "Paused"},
                        {"session-trusted", "Trusted Session"},
                        {"session-approval", "Approval Session"},
                        {"session-end", "Idle"}};
  for (const auto& s : steps) {
    host.find_by_test_id(s.button).click();
    ASSERT_TRUE(settle([&] { return text_of("session-label") == s.label; })) << s.button;
    EXPECT_EQ(host.find_by_test_id("session-state-badge").text(), s.label) << s.button;
  }
  // A session past its time-out: the gate refuses, and the screen says why.
  store_setting("computer_session_state", "trusted_session");
  // The time-out is still 600000 ms because the edit to 9999 was refused, and the message below
  // depends on that.
  store_setting("computer_session_started_at", "2020-01-01T00:00:00+00:00");
  host.find_by_test_id("refresh-computer").click();
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("session-refusal")); }));
  EXPECT_EQ(text_of("session-refusal"),
            "Acting actions are refused: the session time-out of 600000 ms has passed; start a new session.");
}

}  // namespace
}  // namespace kestrune::screens::computer
