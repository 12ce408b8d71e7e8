// The whole road of a desktop action: an engine run whose step calls a
// desktop tool meets the computer-control gate, the open computer-control
// screen shows what waits, and the operator's click decides.
#include "screens/computer/computer_page.h"

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "engine/engine_test_support.h"
#include "engine/plan_executor.h"
#include "engine_harness.h"
#include "fixtures/virtual_display.h"
#include "llm/client.h"
#include "state/global_state.h"
#include "tools/desktop/computer_gate.h"
#include "tools/desktop/desktop_wiring.h"
#include "tools/runtime/desktop_seam.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <thread>

namespace kestrune::screens::computer {
namespace {

using namespace std::chrono_literals;
using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;

// The domain here has to match the supervisor that the fixture adds, so that the run goes to the
// agent holding clipboard_write.
constexpr const char* kComputerRoute =
    R"({"route":"single_domain","domain":"computer","personality_mode":"operator","reason":"Desktop work."})";

// Two threads meet in the database. The engine run sits on its own thread and may block at the
// gate, while the test thread drives the screen. The gate's pending action and the operator's
// answer pass between them through the stored settings, so the tests poll with until() and join
// the run before they read its outcome.
class DesktopRoad : public ::testing::Test {
 protected:
  DesktopRoad() {
    // DISPLAY is set before the desktop layer is installed, and left as it is when the virtual
    // display has no name.
    if (!display.name().empty()) ::setenv("DISPLAY", display.name().c_str(), 1);
    // The handler takes its copy of the model before the script is filled in below, so the fixture
    // relies on copies of ScriptedModel sharing one script and one request log.
    h.answer_chat([model = model](const testing::Json& body) { return model.answer(body); });
    h.answer_router(FakeReply::chat(kComputerRoute));
    h.db().call([](db::Connection& c) {
      Catalogue cat(c);
      cat.supervisor({.domain = "computer", .description = "Desktop work", .instructions = "You operate."},
                     {"clipboard_write"});
    });
    tools::install_desktop_layer(h.db());
    // The first step turn asks for the clipboard write; any later turn falls to the default and
    // completes the step. A run refused at the gate therefore shows exactly one step turn.
    model.push(ModelCall::StepTurn, R"({"tool": "clipboard_write", "input": {"input": "road test"}})");
    model.set_default(ModelCall::StepTurn, R"({"summary": "Done.", "status": "completed"})");
    model.set_default(ModelCall::StepSynthesis, "Done.");
    // The final pass keeps the steps' messages, so the run's answer is what the steps said.
    model.set_default(ModelCall::FinalSynthesis, R"({"keep_sources": false})");
    const std::string url = h.server().base_url();
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(&ComputerControl), h.db(),
                                                       [url] { return std::make_shared<llm::Client>(url); }}));
  }
  // The run is joined first, because it uses the members and destroying a joinable std::thread
  // ends the process. The unmount is posted to the host's own io context and carried out by
  // run_until_idle. The desktop tools are emptied last, since they were installed with this
  // fixture's database.
  ~DesktopRoad() override {
    if (run.joinable()) run.join();
    boost::asio::post(host.io(), [this] { host.runtime().unmount(); });
    host.run_until_idle();
    tools::install_desktop_tools({});
  }

  // The engine's ask returns only when the run has ended, and that can depend on a click from the
  // test thread, so it needs a thread of its own. Call this once per join: assigning over a
  // joinable std::thread terminates the process.
  void ask(const std::string& query) {
    const int64_t conv = h.conversation();
    h.message(conv, "user", query);
    run = std::thread([this, conv, query] { out = h.ask(conv, query); });
  }
  // Lets the screen's once-a-second reread happen until `done` holds.
  bool until(const std::function<bool()>& done, int seconds = 10) {
    // Each pass sleeps 25 ms of real time, and every 20th pass moves the host's clock by one
    // second. The default of 10 gives 200 passes: about 5 real seconds for the engine and 10
    // seconds of screen time for the rereads.
    for (int i = 0; i < seconds * 20; ++i) {
      host.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(25ms);
      if (i % 20 == 19) host.advance(1s);
    }
    return done();
  }
  // Tests for the Approve button, not for the waiting action itself. In observe-only mode this
  // turns false although the action may still be waiting.
  bool shows_pending() { return static_cast<bool>(host.find_by_test_id("approve-action")); }
  std::string stored(const std::string& key) {
    return h.db().call([&](db::Connection& c) { return backend::get_setting(c, key); });
  }
  void setting(const std::string& key, const std::string& value) { h.setting(key, value); }
  // Joins the last user text of each step turn, which is where a refusal or a time-out would be
  // reported back to the model.
  std::string step_prompts() {
    std::string text;
    for (const auto& b : model.requests(ModelCall::StepTurn)) text += testing::last_user_text(b) + "\n";
    return text;
  }

  // Members are destroyed in reverse order, so the host and the model go before the harness whose
  // database and server they use, and the display goes last.
  testing::VirtualDisplay display;
  EngineHarness h;
  ScriptedModel model;
  ui::TestHost host;
  std::thread run;
  std::string out;
};

// A rejected action must not be counted as used, must fail the run with its reason, and must leave
// that reason on the screen.
TEST_F(DesktopRoad, RejectRefusesTheWaitingAction) {
  setting("computer_supervision_mode", "approval_required");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  EXPECT_EQ(host.find_by_test_id("pending-text").text(), "Waiting: clipboard_write");
  EXPECT_FALSE(host.find_by_test_id("pending-action").text().empty());
  host.find_by_test_id("reject-action").click();
  run.join();
  EXPECT_NE(stored("computer_session_action_count"), "1");
  // The refusal closes the step with its reason: a Reject never reads like an Approve.
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_NE(runs[0].error_message.value_or("").find("the operator rejected the pending action."), std::string::npos)
      << runs[0].error_message.value_or("");
  EXPECT_EQ(model.requests(ModelCall::StepTurn).size(), 1u);  // no turn after the refusal
  // The run is over, but the screen learns the outcome only at its next reread.
  ASSERT_TRUE(until([&] { return static_cast<bool>(host.find_by_test_id("pending-outcome")); }));
  EXPECT_EQ(host.find_by_test_id("pending-outcome").text(),
            "The last staged action was not run: the operator rejected the pending action.");
}

// The stop is pressed while the action already waits, so the gate has to notice it during the wait
// and not just on entry.
TEST_F(DesktopRoad, EmergencyStopRefusesTheWaitingAction) {
  setting("computer_supervision_mode", "approval_required");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  host.find_by_test_id("session-emergency-stop").click();
  run.join();
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_NE(
      runs[0].error_message.value_or("").find("blocked by computer-control guardrails: emergency stop is engaged"),
      std::string::npos)
      << runs[0].error_message.value_or("");
  ASSERT_TRUE(until([&] { return !shows_pending(); }));
  EXPECT_NE(stored("computer_session_action_count"), "1");
}

// Switching to observe-only while the action waits: the screen stops offering
// Approve and says why; the action never runs.
TEST_F(DesktopRoad, AModeChangeDuringTheWaitTakesApproveAway) {
  setting("computer_supervision_mode", "approval_required");
  // Trust is stored before the question is asked. The action still waits, which shows that
  // approval_required asks even in a trusted session.
  host.find_by_test_id("session-trusted").click();
  ASSERT_TRUE(until([&] { return stored("computer_session_state") == "trusted_session"; }));
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  host.find_by_test_id("supervision-mode").change("observe_only");
  ASSERT_TRUE(until([&] { return static_cast<bool>(host.find_by_test_id("approve-refused")); }));
  EXPECT_FALSE(host.find_by_test_id("approve-action"));
  EXPECT_EQ(host.find_by_test_id("approve-refused").text(),
            "Approve is not offered: observe-only mode allows only observing actions.");
  // An approval armed behind the screen's back (an old strip, a second window) runs nothing either.
  h.db().call([](db::Connection& c) { ASSERT_TRUE(backend::approve_pending_once(c)); });
  run.join();
  EXPECT_NE(stored("computer_session_action_count"), "1");
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_NE(runs[0].error_message.value_or("").find("observe-only mode allows only observing actions"),
            std::string::npos)
      << runs[0].error_message.value_or("");
}

// Nobody answers: the wait ends at the gate's deadline, not the tool's, and the
// step and the screen both say so.
TEST_F(DesktopRoad, AnUnansweredWaitLapsesAtTheGatesDeadline) {
  // The tool's own limit of 300 ms is a fifth of the gate's 1500 ms, so an error naming the gate's
  // deadline shows which of the two ended the wait. The message gives whole seconds, and 1500 ms
  // reads as 2 s.
  setting("computer_supervision_mode", "approval_required");
  setting("computer_supervision_session_timeout_ms", "1500");
  setting("tool_timeout_ms", "300");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  EXPECT_TRUE(host.find_by_test_id("approval-countdown"));
  // The screen is not driven during this join, so the wait ends without any help from the host's
  // clock.
  run.join();
  const std::string lapse = "blocked by computer-control guardrails: nobody approved the pending action within 2 s.";
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_NE(runs[0].error_message.value_or("").find(lapse), std::string::npos) << runs[0].error_message.value_or("");
  ASSERT_TRUE(until([&] { return static_cast<bool>(host.find_by_test_id("pending-outcome")); }));
  EXPECT_EQ(host.find_by_test_id("pending-outcome").text(),
            "The last staged action was not run: nobody approved the pending action within 2 s.");
}

// The operator takes longer than the tool time-out: the wait is the
// operator's, so the approved write runs and the run says what was done.
TEST_F(DesktopRoad, ApproveLetsItRunAndTheRunSaysWhatWasDone) {
  setting("computer_supervision_mode", "approval_required");
  setting("tool_timeout_ms", "300");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  // "road test" is 9 characters with its space; the operator sees both the count and the full text
  // before deciding.
  EXPECT_EQ(host.find_by_test_id("pending-action").text(), "write 9 characters to the clipboard:\nroad test");
  EXPECT_EQ(stored("computer_pending_domain"), "computer");
  // One second is more than three times the tool time-out of 300 ms, so a wait charged to the tool
  // would have failed by now.
  std::this_thread::sleep_for(1s);
  host.run_until_idle();
  host.find_by_test_id("approve-action").click();
  run.join();
  // Neither a guardrail refusal nor a time-out may have been fed back to the model on the way to
  // the approved write.
  EXPECT_EQ(step_prompts().find(std::string(tools::kGuardrailPrefix)), std::string::npos) << step_prompts();
  EXPECT_EQ(step_prompts().find("timed out"), std::string::npos) << step_prompts();
  ASSERT_TRUE(until([&] { return host.find_by_test_id("actions-used").text() == "1"; }));
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "completed") << runs[0].error_message.value_or("");
  EXPECT_NE(runs[0].final_response.value_or("").find("Desktop action done with clipboard_write"), std::string::npos)
      << runs[0].final_response.value_or("");
  EXPECT_NE(runs[0].final_response.value_or("").find("written"), std::string::npos);
}

// Trust needs both halves here: the mode that honours it and a session marked as trusted.
TEST_F(DesktopRoad, ATrustedSessionUnderSessionTrustRunsUnasked) {
  setting("computer_supervision_mode", "session_trusted");
  host.find_by_test_id("session-trusted").click();
  // The state must be stored before the run starts, or the gate could still read the old one and
  // wait for an approval that nobody gives.
  ASSERT_TRUE(until([&] { return stored("computer_session_state") == "trusted_session"; }));
  ask("put road test on the clipboard");
  run.join();
  EXPECT_EQ(step_prompts().find(std::string(tools::kGuardrailPrefix)), std::string::npos) << step_prompts();
  // One action was counted and no tool is left pending, so the write ran without a click on
  // Approve.
  EXPECT_EQ(stored("computer_session_action_count"), "1");
  EXPECT_EQ(stored("computer_pending_tool"), "");
}

}  // namespace
}  // namespace kestrune::screens::computer
