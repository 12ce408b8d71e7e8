/*
 * Tests the gate that decides whether a desktop action runs, waits for the operator or is refused.
 * Its state is in settings rows: mode, session state, budget, time-out, allowlist and the pending
 * action. Typically a test writes rows, calls check_desktop_action and reads both the verdict and
 * the rows left behind; an empty verdict means the action may run. An action that needs approval
 * is staged as pending and the call blocks, so such tests run it on a second thread through
 * Waiting, or set cancel beforehand so the wait ends at once.
 */
#include "tools/desktop/computer_gate.h"

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "core/text.h"
#include "platform/desktop_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace kestrune::tools {
namespace {

using backend::get_setting;
using backend::set_setting;

// Equals 2023-11-14T22:13:20 UTC; the start times in the tables are written against it.
constexpr int64_t kNow = 1'700'000'000'000;  // fixed wall clock of the table cases

// For tests that leave the gate on the system clock: a fake clock set 3600 s back formats the
// start time.
std::string now_rfc3339_minus_hour() {
  FakeClock fake(Clock::system().wall_ms() - 3'600'000);
  return now_rfc3339(fake.clock());
}

// Gives each test its own database and cancel flag. get and set reach the settings through
// db->call, also while a gate runs on another thread.
class ComputerGate : public ::testing::Test {
 protected:
  void SetUp() override {
    db.emplace(testing::settings_database());
    reset_defaults();
  }

  // Puts back a state where an acting request asks for approval: no session, 25 actions, 600000
  // ms, empty allowlist. Tables call it per row because a gate call changes the rows. It does not
  // touch cancel, computer_session_note or computer_pending_outcome.
  void reset_defaults() {
    set("computer_supervision_mode", "approval_required");
    set("computer_supervision_max_actions", "25");
    set("computer_supervision_session_timeout_ms", "600000");
    set("computer_supervision_allowlist", "");
    set("computer_session_state", "idle");
    set("computer_approval_state", "idle");
    set("computer_pending_tool", "");
    set("computer_pending_action", "");
    set("computer_pending_domain", "");
    set("computer_session_action_count", "0");
    set("computer_session_started_at", "");
  }
  // ASSERT_TRUE returns only from the lambda, so a failed write marks the test as failed but lets
  // it run on.
  void set(const std::string& k, const std::string& v) {
    db->call([&](db::Connection& c) { ASSERT_TRUE(set_setting(c, k, v)); });
  }
  std::string get(const std::string& k) {
    return db->call([&](db::Connection& c) { return get_setting(c, k); });
  }

  // A click on one gedit window by default. Tests that need an observing action set observing on
  // the copy they get.
  static DesktopActionRequest acting(std::vector<GateSurface> surfaces = {{"gedit", "Notes - gedit", ""}}) {
    return {"os_tool", "click", "computer", "click at (10, 20)", std::move(surfaces), false};
  }

  std::optional<db::Database> db;
  // Set by the test and read by the gate on another thread, hence atomic.
  std::atomic<bool> cancel{false};
};

// One decision that needs no waiting: settings laid over the defaults, what the action touches,
// and the fragment its refusal must contain.
struct Row {
  const char* name;
  // The values are plain pointers, so strings passed by c_str() must outlive the table.
  std::vector<std::pair<const char*, const char*>> settings;
  bool observing;
  std::vector<GateSurface> surfaces;
  const char* refusal;  // nullptr: allowed without waiting
};

// Stop and pause refuse observing too, and in auto-run mode as well. An observing action does not
// spend budget, while an acting one that is allowed adds one to the count.
TEST_F(ComputerGate, DecisionTableWithoutWaiting) {
  // 3600 s before kNow, past the 600 s time-out; the next one is 59.5 s before it, well inside.
  const std::string hour_ago = "2023-11-14T21:13:20+00:00";  // kNow - 1 h
  const std::string minute_ago = "2023-11-14T22:12:20.5+00:00";
  const GateSurface gedit{"gedit", "Notes - gedit", ""};
  // Allowlist entries are one per line, trimmed, with blank lines skipped and case ignored, and
  // may be a part of the window title: GEDIT fits gedit, notes fits Notes - gedit. A host matches
  // at a dot, so docs.example.com fits example.com and evil-example.com does not. With an
  // allowlist each surface must match, and an action with no surface is refused. Numbers and times
  // that cannot be read refuse instead of being ignored.
  const Row rows[] = {
      {"stop refuses observing", {{"computer_session_state", "emergency_stopped"}}, true, {gedit}, "emergency stop"},
      {"stop refuses trusted",
       {{"computer_session_state", "emergency_stopped"}, {"computer_supervision_mode", "trusted_auto_run"}},
       false,
       {gedit},
       "emergency stop"},
      {"pause refuses observing", {{"computer_session_state", "paused"}}, true, {gedit}, "paused"},
      {"pause refuses trusted",
       {{"computer_session_state", "paused"}, {"computer_supervision_mode", "trusted_auto_run"}},
       false,
       {gedit},
       "paused"},
      {"observe-only observes", {{"computer_supervision_mode", "observe_only"}}, true, {}, nullptr},
      {"observe-only refuses acting", {{"computer_supervision_mode", "observe_only"}}, false, {gedit}, "observe-only"},
      {"approval mode observes freely", {}, true, {}, nullptr},
      {"auto-run acts", {{"computer_supervision_mode", "trusted_auto_run"}}, false, {gedit}, nullptr},
      {"trusted session acts",
       {{"computer_supervision_mode", "session_trusted"}, {"computer_session_state", "trusted_session"}},
       false,
       {gedit},
       nullptr},
      {"budget used up",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_action_count", "25"}},
       false,
       {gedit},
       "budget of 25 actions for"},
      {"budget of one used up",
       {{"computer_supervision_mode", "trusted_auto_run"},
        {"computer_supervision_max_actions", "1"},
        {"computer_session_action_count", "1"}},
       false,
       {gedit},
       "budget of 1 action for"},
      {"budget not a number",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_max_actions", "abc"}},
       false,
       {gedit},
       "not a number"},
      {"count not a number",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_action_count", "x"}},
       false,
       {gedit},
       "not a number"},
      {"time-out passed",
       {{"computer_supervision_mode", "trusted_auto_run"},
        {"computer_session_state", "trusted_session"},
        {"computer_session_started_at", hour_ago.c_str()}},
       false,
       {gedit},
       "time-out of 600000 ms"},
      {"inside time-out",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_started_at", minute_ago.c_str()}},
       false,
       {gedit},
       nullptr},
      {"start time unreadable",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_started_at", "yesterday"}},
       false,
       {gedit},
       "unreadable"},
      {"time-out not a number",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_session_timeout_ms", "soon"}},
       false,
       {gedit},
       "not a number"},
      {"allowlisted app",
       {{"computer_supervision_mode", "trusted_auto_run"},
        {"computer_supervision_allowlist", "chrome.exe\r\n\n   \nGEDIT  "}},
       false,
       {gedit},
       nullptr},
      {"app not allowlisted",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "chrome"}},
       false,
       {gedit},
       "'gedit', 'Notes - gedit' is not on the allowlist"},
      {"title keyword",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "notes"}},
       false,
       {gedit},
       nullptr},
      {"entry in no-break spaces",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "\xc2\xa0Gedit\xc2\xa0"}},
       false,
       {gedit},
       nullptr},
      {"every surface must match",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "gedit"}},
       false,
       {gedit, {"xterm", "bash", ""}},
       "is not on the allowlist"},
      {"no target with allowlist",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "gedit"}},
       false,
       {},
       "no app, window or link"},
      {"host suffix",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "example.com"}},
       false,
       {{"", "", "docs.example.com"}},
       nullptr},
      {"look-alike host",
       {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_supervision_allowlist", "example.com"}},
       false,
       {{"", "", "evil-example.com"}},
       "not on the allowlist"},
      {"approved once runs",
       {{"computer_approval_state", "approved_once"},
        {"computer_pending_tool", "os_tool"},
        {"computer_pending_action", "click at (10, 20)"}},
       false,
       {gedit},
       nullptr},
  };
  FakeClock fake(kNow);
  GateOptions opt;
  opt.clock = fake.clock();
  for (const auto& row : rows) {
    // The row before may have counted an action or changed the approval.
    reset_defaults();
    for (const auto& [k, v] : row.settings) set(k, v);
    auto req = acting(row.surfaces);
    req.observing = row.observing;
    const std::string count_before = get("computer_session_action_count");
    // None of these decisions waits: one that does is a failure, not a hang.
    cancel = false;
    // On a thread of its own so that the time limit below can catch a gate that waits.
    auto pending = std::async(std::launch::async, [&] { return check_desktop_action(*db, req, cancel, opt); });
    if (pending.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Ends the wait; without it get() would block until the wait's own deadline.
      cancel = true;
      (void)pending.get();
      ADD_FAILURE() << row.name << ": the gate waited for approval";
      continue;
    }
    auto verdict = pending.get();
    if (row.refusal == nullptr) {
      EXPECT_FALSE(verdict) << row.name << ": " << verdict->message();
      if (!row.observing) {
        // Rows with an unreadable count are refusals, so stoll gets a number here.
        EXPECT_EQ(get("computer_session_action_count"), std::to_string(std::stoll(count_before) + 1)) << row.name;
      } else {
        EXPECT_EQ(get("computer_session_action_count"), count_before) << row.name;
      }
      // For the row approved once this shows that the approval was consumed.
      EXPECT_EQ(get("computer_approval_state"), "idle") << row.name;
    } else {
      ASSERT_TRUE(verdict) << row.name;
      EXPECT_EQ(verdict->kind(), ToolRuntimeError::Kind::ExecutionFailed);
      EXPECT_EQ(verdict->tool(), "os_tool");
      EXPECT_EQ(verdict->details().rfind("blocked by computer-control guardrails: ", 0), 0u) << row.name;
      EXPECT_NE(verdict->details().find(row.refusal), std::string::npos) << row.name << ": " << verdict->details();
      EXPECT_EQ(get("computer_session_action_count"), count_before) << row.name;
    }
  }
}

// An observing action would be allowed under the defaults, so the refusal can come only from the
// failed read. on_refused must hear of it once.
TEST_F(ComputerGate, UnreadableSettingsFailClosed) {
  db->call([](db::Connection& c) { ASSERT_TRUE(c.exec("DROP TABLE settings")); });
  std::vector<std::string> seen;
  GateOptions opt;
  opt.on_refused = [&](const DesktopActionRequest&, const std::string& why) { seen.push_back(why); };
  auto req = acting();
  req.observing = true;
  auto verdict = check_desktop_action(*db, req, cancel, opt);
  ASSERT_TRUE(verdict);
  EXPECT_NE(verdict->details().find("could not be read"), std::string::npos);
  ASSERT_EQ(seen.size(), 1u);
}

// Runs the gate on its own thread and waits until it has staged its request.
class Waiting {
 public:
  // staged is the value that approval_state must reach; it is a parameter because a test that
  // starts out approved has to watch the pending action instead. The object must stay where it is,
  // as the thread uses its req_ and opt_ through this.
  Waiting(std::function<std::string()> approval_state, const db::Database& db, DesktopActionRequest req,
          std::atomic<bool>& cancel, std::string staged = "pending",
          std::shared_ptr<OperatorWait> operator_wait = nullptr)
      : req_(std::move(req)) {
    // Polling each 20 ms lets the gate see an answer soon after the test gives it.
    opt_.poll_ms = 20;
    opt_.operator_wait = std::move(operator_wait);
    future_ =
        std::async(std::launch::async, [&db, this, &cancel] { return check_desktop_action(db, req_, cancel, opt_); });
    // Gives up after 250 tries of 10 ms, about 2.5 s, without failing; the tests check the staged
    // state themselves.
    for (int i = 0; i < 250 && approval_state() != staged; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Blocks until the gate returns, and may be called once, since get() empties the future.
  std::optional<ToolRuntimeError> verdict() { return future_.get(); }

 private:
  DesktopActionRequest req_;
  GateOptions opt_;
  // Declared last so that it is destroyed first: the future of std::async waits for its thread in
  // the destructor, while req_ and opt_ still exist.
  std::future<std::optional<ToolRuntimeError>> future_;
};

// The whole path of one approval: staged with tool, action and domain, armed by
// approve_pending_once, then used up by the waiting gate, which clears the rows and counts one
// action.
TEST_F(ComputerGate, ApprovalRequiredWaitsForOneApproval) {
  Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel);
  ASSERT_EQ(get("computer_approval_state"), "pending");
  EXPECT_EQ(get("computer_pending_tool"), "os_tool");
  EXPECT_EQ(get("computer_pending_action"), "click at (10, 20)");
  EXPECT_EQ(get("computer_pending_domain"), "computer");
  db->call([](db::Connection& c) { ASSERT_TRUE(backend::approve_pending_once(c)); });
  EXPECT_FALSE(w.verdict());
  EXPECT_EQ(get("computer_approval_state"), "idle");  // consumed
  EXPECT_EQ(get("computer_pending_action"), "");
  EXPECT_EQ(get("computer_session_action_count"), "1");
}

// Four ways a wait ends without approval. Each must leave the approval idle and the count at 0.
TEST_F(ComputerGate, WaitingEndsOnRejectStopTimeOutAndCancel) {
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* refusal;
  };
  const Case cases[] = {
      {"reject", [&] { db->call([](db::Connection& c) { ASSERT_TRUE(backend::clear_computer_approval(c)); }); },
       "rejected"},
      {"stop",
       [&] {
         set("computer_session_state", "emergency_stopped");
         // Cleared after the stop is stored: the other way round, the gate could see only the
         // cleared approval and report a rejection.
         db->call([](db::Connection& c) { ASSERT_TRUE(backend::clear_computer_approval(c)); });
       },
       "emergency stop"},
      {"cancel", [&] { cancel = true; }, "cancelled"},
      {"time-out", [] {}, "nobody approved the pending action within 1 s."},
  };
  for (const auto& c : cases) {
    reset_defaults();
    // The cancel row leaves the flag set, which would end the time-out row at once.
    cancel = false;
    // The gate runs on its default clock here, so the session starts now; its 400 ms are reported
    // rounded up as 1 s.
    if (std::string(c.name) == "time-out") {
      set("computer_session_started_at", now_rfc3339());
      set("computer_supervision_session_timeout_ms", "400");
    }
    Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel);
    ASSERT_EQ(get("computer_approval_state"), "pending") << c.name;
    c.act();
    auto verdict = w.verdict();
    ASSERT_TRUE(verdict) << c.name;
    EXPECT_NE(verdict->details().find(c.refusal), std::string::npos) << c.name << ": " << verdict->details();
    EXPECT_EQ(get("computer_approval_state"), "idle") << c.name;  // nothing stale left on the screen
    EXPECT_EQ(get("computer_session_action_count"), "0") << c.name;
    // The screen says why the box closed, in the words the step got.
    EXPECT_EQ(std::string(kGuardrailPrefix) + get("computer_pending_outcome"), verdict->details()) << c.name;
  }
}

// Approving decides again, in full, on the settings as they are when the
// operator approves: a change during the wait that the gate refuses runs
// nothing, by the screen's Approve and by an approval armed behind its back.
TEST_F(ComputerGate, AnApprovalObeysTheGateAtTheMomentItIsGiven) {
  // Approve at the click: refuses at once, arms (the waiting action, which
  // knows what it touches, refuses), or races a box that closes on its own.
  enum class Click { kRefuses, kArms, kRaces };
  // change is applied while the action waits, after it was staged under the defaults.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> change;
    const char* reason;  // nullptr: the approval lets the action run
    Click click;
  };
  const std::string hour_ago = now_rfc3339_minus_hour();
  // A pause or stop also ends the wait by itself, so the screen's answer depends on which comes
  // first. The allowlist row can be armed because the click passes only a tool and an action text,
  // not the surfaces.
  const Case cases[] = {
      {"unchanged", {}, nullptr, Click::kArms},
      {"mode to observe-only",
       {{"computer_supervision_mode", "observe_only"}},
       "observe-only mode allows only observing actions",
       Click::kRefuses},
      {"session to observing",
       {{"computer_session_state", "observing"}},
       "an observation session allows only observing actions",
       Click::kRefuses},
      {"session paused", {{"computer_session_state", "paused"}}, "the computer session is paused", Click::kRaces},
      {"emergency stop", {{"computer_session_state", "emergency_stopped"}}, "emergency stop is engaged", Click::kRaces},
      {"budget used up",
       {{"computer_session_action_count", "25"}},
       "the action budget of 25 actions for this session is used up.",
       Click::kRefuses},
      {"allowlist excludes the target",
       {{"computer_supervision_allowlist", "chrome"}},
       "'gedit', 'Notes - gedit' is not on the allowlist.",
       Click::kArms},
      {"session time-out passed",
       {{"computer_session_started_at", hour_ago.c_str()}},
       "the session time-out of 600000 ms has passed",
       Click::kRefuses},
  };
  // Eight cases in two passes, once through the screen's approve_pending_action and once by arming
  // the approval directly, which skips the check made at the click.
  for (bool by_screen : {true, false}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + (by_screen ? " (screen)" : " (armed directly)");
      reset_defaults();
      cancel = false;
      Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel);
      ASSERT_EQ(get("computer_approval_state"), "pending") << what;
      for (const auto& [k, v] : c.change) set(k, v);
      if (by_screen) {
        auto answer = db->call([](db::Connection& conn) {
          return approve_pending_action(conn, "os_tool", "click at (10, 20)", Clock::system().wall_ms());
        });
        ASSERT_TRUE(answer) << what;
        // For kRaces neither kind is asserted; only the verdict is.
        if (c.click == Click::kRefuses) {
          EXPECT_EQ(answer->kind, ApprovalAnswer::Kind::kRefused) << what;
          EXPECT_NE(answer->reason.find(c.reason), std::string::npos) << what << ": " << answer->reason;
        }
        if (c.click == Click::kArms) {
          EXPECT_EQ(answer->kind, ApprovalAnswer::Kind::kArmed) << what;
        }
      } else {
        db->call([](db::Connection& conn) { ASSERT_TRUE(backend::approve_pending_once(conn)); });
      }
      auto verdict = w.verdict();
      if (!c.reason) {
        EXPECT_FALSE(verdict) << what << ": " << verdict->details();
        EXPECT_EQ(get("computer_session_action_count"), "1") << what;
        continue;
      }
      ASSERT_TRUE(verdict) << what;
      EXPECT_EQ(verdict->details().rfind(std::string(kGuardrailPrefix), 0), 0u) << what;
      EXPECT_NE(verdict->details().find(c.reason), std::string::npos) << what << ": " << verdict->details();
      // The budget row itself sets the count to 25; the others started at 0 and must stay there.
      // change[0] exists because the row without changes has left the loop body above.
      EXPECT_EQ(get("computer_session_action_count"),
                c.change[0].first == std::string("computer_session_action_count") ? "25" : "0")
          << what;
      EXPECT_EQ(get("computer_approval_state"), "idle") << what;
      EXPECT_EQ(get("computer_pending_action"), "") << what;
      EXPECT_EQ(std::string(kGuardrailPrefix) + get("computer_pending_outcome"), verdict->details()) << what;
    }
  }
}

// However long the session time-out, a wait ends with the session it belongs to.
TEST_F(ComputerGate, AWaitNeverOutlastsItsSession) {
  set("computer_supervision_session_timeout_ms", "10000");
  set("computer_session_started_at", now_rfc3339(FakeClock(Clock::system().wall_ms() - 9'500).clock()));
  // The session started 9.5 s ago of its 10 s, so about half a second is left and is reported as 1
  // s. The 5 s bound is well under a full time-out of 10 s.
  const auto started = std::chrono::steady_clock::now();
  Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel);
  auto verdict = w.verdict();
  ASSERT_TRUE(verdict);
  EXPECT_NE(verdict->details().find("nobody approved the pending action within 1 s."), std::string::npos)
      << verdict->details();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The screen's Approve arms only the action it showed, and only while it is pending.
TEST_F(ComputerGate, ApproveArmsOnlyTheActionShown) {
  struct Case {
    const char* approval;
    const char* tool;
    const char* action;
    ApprovalAnswer::Kind kind;
  };
  using K = ApprovalAnswer::Kind;
  // One changed coordinate or another tool is enough for kChanged, and the state is matched
  // exactly, so Pending with a capital does not count.
  const Case cases[] = {
      {"pending", "os_tool", "click at (10, 20)", K::kArmed},
      {"pending", "os_tool", "click at (10, 21)", K::kChanged},
      {"pending", "clipboard_write", "click at (10, 20)", K::kChanged},
      {"idle", "os_tool", "click at (10, 20)", K::kChanged},
      {"approved_once", "os_tool", "click at (10, 20)", K::kChanged},
      {"Pending", "os_tool", "click at (10, 20)", K::kChanged},
  };
  for (const auto& c : cases) {
    reset_defaults();
    set("computer_approval_state", c.approval);
    set("computer_pending_tool", "os_tool");
    set("computer_pending_action", "click at (10, 20)");
    set("computer_session_note", "before");
    auto answer = db->call([&](db::Connection& conn) { return approve_pending_action(conn, c.tool, c.action, kNow); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, c.kind) << c.approval << " " << c.tool << " " << c.action;
    // An answer other than kArmed writes neither the state nor the note.
    EXPECT_EQ(get("computer_approval_state"), c.kind == K::kArmed ? "approved_once" : c.approval);
    EXPECT_EQ(get("computer_session_note"), c.kind == K::kArmed
                                                ? "Next approved computer action is armed.\nTool: os_tool\nAction: "
                                                  "click at (10, 20)"
                                                : "before");
  }
}

// The wait is the gate's: it is marked on the call's operator wait (which the
// tool time-out does not count), it lapses at its own deadline, and the
// deadline is stored for the screen's countdown.
TEST_F(ComputerGate, TheWaitHasTheGatesDeadlineAndIsMarkedAsTheOperators) {
  set("computer_supervision_session_timeout_ms", "10000");
  auto operator_wait = std::make_shared<OperatorWait>();
  // Taken before the gate starts, so the deadline can be held between this reading plus 10000 and
  // a later one plus 10000.
  const int64_t before = Clock::system().wall_ms();
  Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel, "pending", operator_wait);
  ASSERT_EQ(get("computer_approval_state"), "pending");
  const auto deadline = parse_i64_strict(get("computer_pending_deadline_ms"));
  ASSERT_TRUE(deadline);
  EXPECT_GE(*deadline, before + 10000);
  EXPECT_LE(*deadline, Clock::system().wall_ms() + 10000);
  auto settings = db->call([](db::Connection& c) { return backend::read_computer_supervision(c); });
  ASSERT_TRUE(settings);
  // Rounded up to whole seconds: 9001 ms left shows as 10. Past the deadline it stays at 0.
  EXPECT_EQ(approval_seconds_left(*settings, *deadline - 9001), 10);
  EXPECT_EQ(approval_seconds_left(*settings, *deadline + 5), 0);
  // The bound below is 250, which leaves 50 ms of slack.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GE(operator_wait->held_ms(), 250);  // open while the operator reads
  cancel = true;
  ASSERT_TRUE(w.verdict());
  // Read after the gate has returned; a wait left open would grow over the next 100 ms.
  const int64_t held = operator_wait->held_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(operator_wait->held_ms(), held);  // closed when the wait ended
}

TEST(StagedActionText, ShowsTheExactTextCutAtTheLimitWithItsLength) {
  EXPECT_EQ(staged_action_text("write 5 characters to the clipboard", "<b>x"),
            "write 5 characters to the clipboard:\n<b>x");
  // Characters are counted, not bytes: 1999 a, two é of two bytes each and z make 2002 characters
  // in 2004 bytes. The cut at 2000 keeps the first é whole.
  const std::string long_text = std::string(1999, 'a') + "\xc3\xa9\xc3\xa9z";  // 2002 characters
  const std::string shown = staged_action_text("type", long_text);
  EXPECT_EQ(shown, "type:\n" + std::string(1999, 'a') + "\xc3\xa9… (cut at 2000 of 2002 characters)");
  // Exactly at the limit nothing is cut and no note is added.
  EXPECT_EQ(staged_action_text("type", std::string(2000, 'b')), "type:\n" + std::string(2000, 'b'));
}

// An empty or wrongly cased mode is treated as needing approval, not as auto-run; session_trusted
// asks too, because the session state is not trusted_session.
TEST_F(ComputerGate, UnknownModesAndUntrustedSessionsAskForApproval) {
  for (const char* mode : {"", "TRUSTED_AUTO_RUN", "session_trusted"}) {
    reset_defaults();
    set("computer_supervision_mode", mode);
    set("computer_session_state", "approval_session");
    cancel = false;
    Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel);
    EXPECT_EQ(get("computer_approval_state"), "pending") << mode;
    cancel = true;
    auto verdict = w.verdict();
    ASSERT_TRUE(verdict) << mode;
    EXPECT_NE(verdict->details().find("cancelled"), std::string::npos);
  }
}

// The session state binds as much as the mode: the stricter of the two decides.
TEST_F(ComputerGate, SessionStateAndModeTheStricterDecides) {
  struct Case {
    const char* mode;
    const char* state;
    GateOutcome::Verdict acting;
  };
  using V = GateOutcome::Verdict;
  // trusted_auto_run drops to asking in an approval session and to refusal in an observing one,
  // while a trusted session does not lift approval_required or observe_only.
  const Case cases[] = {
      {"trusted_auto_run", "observing", V::kRefused},
      {"approval_required", "observing", V::kRefused},
      {"session_trusted", "observing", V::kRefused},
      {"trusted_auto_run", "approval_session", V::kWaitForApproval},
      {"session_trusted", "approval_session", V::kWaitForApproval},
      {"approval_required", "trusted_session", V::kWaitForApproval},
      {"observe_only", "trusted_session", V::kRefused},
      {"session_trusted", "trusted_session", V::kRun},
      {"trusted_auto_run", "trusted_session", V::kRun},
      {"trusted_auto_run", "idle", V::kRun},
  };
  for (const auto& c : cases) {
    reset_defaults();
    set("computer_supervision_mode", c.mode);
    set("computer_session_state", c.state);
    cancel = true;  // a waiting action gives up at once, after staging itself
    auto verdict = check_desktop_action(*db, acting(), cancel);
    const std::string what = std::string(c.mode) + " / " + c.state;
    switch (c.acting) {
      case V::kRun:
        EXPECT_FALSE(verdict) << what;
        break;
      case V::kWaitForApproval:
        ASSERT_TRUE(verdict) << what;
        EXPECT_NE(verdict->details().find("cancelled while the action waited"), std::string::npos) << what;
        break;
      case V::kRefused:
        ASSERT_TRUE(verdict) << what;
        EXPECT_NE(verdict->details().find("allows only observing actions"), std::string::npos) << what;
        break;
    }
    auto observing = acting();
    observing.observing = true;
    // cancel is still set, and an action that need not wait runs all the same.
    EXPECT_FALSE(check_desktop_action(*db, observing, cancel)) << what << ": observing";
  }
}

// What the screens say comes from desktop_gate_outlook: it must be what the
// gate does, for every kind of settings row.
TEST_F(ComputerGate, OutlookIsWhatTheGateDoes) {
  // One hour before kNow, which the fake clock below reports.
  const std::string hour_ago = "2023-11-14T21:13:20+00:00";
  // Besides the plain modes, the rows take in a passed time-out, a used-up budget, numbers that do
  // not parse, a state with a wrong capital and an approval already given with no pending action
  // named.
  const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
      {},
      {{"computer_supervision_mode", "observe_only"}},
      {{"computer_supervision_mode", "session_trusted"}},
      {{"computer_supervision_mode", "session_trusted"}, {"computer_session_state", "trusted_session"}},
      {{"computer_session_state", "trusted_session"}},
      {{"computer_supervision_mode", "trusted_auto_run"}},
      {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_state", "approval_session"}},
      {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_state", "observing"}},
      {{"computer_session_state", "emergency_stopped"}},
      {{"computer_session_state", "paused"}, {"computer_supervision_mode", "trusted_auto_run"}},
      {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_started_at", hour_ago}},
      {{"computer_session_state", "approval_session"}, {"computer_session_started_at", hour_ago}},
      {{"computer_supervision_mode", "trusted_auto_run"}, {"computer_session_action_count", "25"}},
      {{"computer_supervision_max_actions", "abc"}},
      {{"computer_supervision_session_timeout_ms", "1e3"}},
      {{"computer_supervision_mode", ""}},
      {{"computer_session_state", "Paused"}},
      {{"computer_approval_state", "approved_once"}, {"computer_supervision_mode", "approval_required"}},
  };
  FakeClock fake(kNow);
  GateOptions opt;
  opt.clock = fake.clock();
  for (const auto& row : rows) {
    reset_defaults();
    std::string what;
    for (const auto& [k, v] : row) {
      set(k, v);
      what += k + "=" + v + " ";
    }
    // Read before the gate runs, so the outlook is judged on the row as written.
    auto settings = db->call([](db::Connection& c) { return backend::read_computer_supervision(c); });
    ASSERT_TRUE(settings);
    const DesktopGateOutlook outlook = desktop_gate_outlook(*settings, kNow);
    // The posture is the acting verdict with the session's bounds out of the way.
    ComputerSupervision unbounded = *settings;
    // With the budget used up, acting is a refusal while the posture still shows what the mode and
    // session state allow.
    unbounded.max_actions = unbounded.action_count = unbounded.session_timeout_ms = unbounded.session_started_at = "";
    EXPECT_EQ(outlook.acting_posture, desktop_gate_outlook(unbounded, kNow).acting) << what;
    for (bool observing : {true, false}) {
      const GateOutcome& expect = observing ? outlook.observing : outlook.acting;
      auto req = acting();
      req.action.clear();  // the outlook words its reasons for no action in particular
      req.observing = observing;
      cancel = true;
      auto verdict = check_desktop_action(*db, req, cancel, opt);
      const std::string label = what + (observing ? "(observing)" : "(acting)");
      // The verdicts are told apart by their text: a wait ended by cancel says so, while a refusal
      // must give the outlook's reason word for word.
      switch (expect.verdict) {
        case GateOutcome::Verdict::kRun:
          EXPECT_FALSE(verdict) << label << ": " << verdict->details();
          break;
        case GateOutcome::Verdict::kWaitForApproval:
          ASSERT_TRUE(verdict) << label;
          EXPECT_NE(verdict->details().find("waited for approval"), std::string::npos) << label;
          break;
        case GateOutcome::Verdict::kRefused:
          ASSERT_TRUE(verdict) << label;
          EXPECT_EQ(verdict->details(), std::string(kGuardrailPrefix) + expect.reason) << label;
          break;
      }
      // The call may have counted or staged an action, which would change what the acting pass
      // sees.
      reset_defaults();
      for (const auto& [k, v] : row) set(k, v);
    }
  }
}

// With the budget used up there is nothing to approve: the operator is never
// asked (an approval could not be honoured anyway).
TEST_F(ComputerGate, AUsedUpBudgetRefusesBeforeAsking) {
  set("computer_session_action_count", "25");
  auto req = acting();
  GateOptions opt;
  opt.poll_ms = 20;
  auto verdict = std::async(std::launch::async, [&] { return check_desktop_action(*db, req, cancel, opt); });
  // A gate that waited would hold up the test, as the future's destructor waits for the thread;
  // cancel lets it end.
  if (verdict.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    cancel = true;
    (void)verdict.get();
    FAIL() << "the gate asked for approval with the budget used up";
  }
  auto refusal = verdict.get();
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->details().find("budget of 25"), std::string::npos) << refusal->details();
  // Still idle and with no pending action: the request was not staged.
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_EQ(get("computer_pending_action"), "");
  EXPECT_EQ(get("computer_session_action_count"), "25");
}

// The operator approved one action; another one must still ask.
TEST_F(ComputerGate, AnApprovalIsForThePendingActionOnly) {
  set("computer_approval_state", "approved_once");
  set("computer_pending_tool", "os_tool");
  set("computer_pending_action", "type the password");
  // The approval starts out as approved_once, so the staged action text is what shows that the
  // gate has replaced the old request.
  Waiting w([this] { return get("computer_pending_action"); }, *db, acting(), cancel, "click at (10, 20)");
  // The approval of the other action is not carried over: the state is back at pending.
  EXPECT_EQ(get("computer_approval_state"), "pending");
  EXPECT_EQ(get("computer_pending_action"), "click at (10, 20)");
  cancel = true;
  auto verdict = w.verdict();
  ASSERT_TRUE(verdict);
  EXPECT_NE(verdict->details().find("cancelled"), std::string::npos) << verdict->details();
  EXPECT_EQ(get("computer_session_action_count"), "0");
}

// The last slot can go to another action while this one waits: counting the
// approved action checks the budget again.
TEST_F(ComputerGate, TheBudgetIsCheckedAgainWhenAnApprovedActionIsCounted) {
  set("computer_session_action_count", "24");
  // 24 of 25 leaves one slot, so the action is staged and not refused at the start.
  Waiting w([this] { return get("computer_approval_state"); }, *db, acting(), cancel);
  ASSERT_EQ(get("computer_approval_state"), "pending");
  set("computer_session_action_count", "25");
  db->call([](db::Connection& c) { ASSERT_TRUE(backend::approve_pending_once(c)); });
  auto verdict = w.verdict();
  ASSERT_TRUE(verdict);
  EXPECT_NE(verdict->details().find("budget of 25"), std::string::npos) << verdict->details();
  EXPECT_EQ(get("computer_session_action_count"), "25");
}

// Another action takes the last slot between this one's decision and its
// count (here: while the gate reads the clock for its decision): counting
// checks the budget again, so the slot never goes twice.
TEST_F(ComputerGate, TheLastSlotNeverGoesTwice) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_action_count", "24");
  // Limits the write to the first clock reading, however often the gate reads it.
  bool taken = false;
  GateOptions opt;
  // A hook in the clock puts the competing write at a fixed point of the gate's work, without a
  // second thread or any timing.
  opt.clock.wall_ms = [&] {
    if (!taken) {
      taken = true;
      set("computer_session_action_count", "25");
    }
    return kNow;
  };
  opt.clock.steady_ms = [] { return int64_t{0}; };
  auto verdict = check_desktop_action(*db, acting(), cancel, opt);
  // Without a clock reading the slot was not taken, and the checks below would prove nothing.
  ASSERT_TRUE(taken);
  ASSERT_TRUE(verdict);
  EXPECT_NE(verdict->details().find("budget of 25"), std::string::npos) << verdict->details();
  EXPECT_EQ(get("computer_session_action_count"), "25");
}

// Times become milliseconds since 1970 in UTC: 01:00 at +01:00 is midnight, so 0. A date followed
// by other text gives nothing. url_host_of drops user and port and lower-cases the host, and gives
// an empty text without a scheme.
TEST(Rfc3339, ReadsOffsetsAndFractions) {
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T00:00:01+00:00"), 1000);
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T00:00:01.250+00:00"), 1250);
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T01:00:00+01:00"), 0);
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T00:00:00Z"), 0);
  EXPECT_FALSE(parse_rfc3339_ms("1970-01-01 junk"));
  EXPECT_EQ(url_host_of("HTTPS://User@Docs.Example.com:8443/x?y"), "docs.example.com");
  EXPECT_EQ(url_host_of("example.com"), "");
}

}  // namespace
}  // namespace kestrune::tools
