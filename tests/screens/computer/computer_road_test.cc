// The whole road of a desktop action: an engine run whose step calls a
// desktop tool meets the computer-control gate, the open computer-control
// screen shows what waits, and the operator's click decides.
#include "screens/computer/computer_page.h"

#include "backend/settings.h"
#include "engine/plan_executor.h"
#include "engine/engine_test_support.h"
#include "engine_harness.h"
#include "fixtures/virtual_display.h"
#include "llm/client.h"
#include "state/global_state.h"
#include "tools/desktop/computer_gate.h"
#include "tools/desktop/desktop_wiring.h"
#include "tools/runtime/desktop_seam.h"
#include "ui/test_host.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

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

constexpr const char* kComputerRoute =
    R"({"route":"single_domain","domain":"computer","personality_mode":"operator","reason":"Desktop work."})";

class DesktopRoad : public ::testing::Test {
 protected:
  DesktopRoad() {
    if (!display.name().empty()) ::setenv("DISPLAY", display.name().c_str(), 1);
    h.answer_chat([model = model](const testing::Json& body) { return model.answer(body); });
    h.answer_router(FakeReply::chat(kComputerRoute));
    h.db().call([](db::Connection& c) {
      Catalogue cat(c);
      cat.supervisor({.domain = "computer", .description = "Desktop work", .instructions = "You operate."},
                     {"clipboard_write"});
    });
    tools::install_desktop_layer(h.db());
    model.push(ModelCall::StepTurn, R"({"tool": "clipboard_write", "input": {"input": "road test"}})");
    model.set_default(ModelCall::StepTurn, R"({"summary": "Done.", "status": "completed"})");
    model.set_default(ModelCall::StepSynthesis, "Done.");
    model.set_default(ModelCall::FinalSynthesis, R"({"message": "Done.", "keep_sources": false})");
    const std::string url = h.server().base_url();
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(&ComputerControl), h.db(),
                                                       [url] { return std::make_shared<llm::Client>(url); }}));
  }
  ~DesktopRoad() override {
    if (run.joinable()) run.join();
    boost::asio::post(host.io(), [this] { host.runtime().unmount(); });
    host.run_until_idle();
    tools::install_desktop_tools({});
  }

  void ask(const std::string& query) {
    const int64_t conv = h.conversation();
    h.message(conv, "user", query);
    run = std::thread([this, conv, query] { out = h.ask(conv, query); });
  }
  // Lets the screen's once-a-second reread happen until `done` holds.
  bool until(const std::function<bool()>& done, int seconds = 10) {
    for (int i = 0; i < seconds * 20; ++i) {
      host.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(25ms);
      if (i % 20 == 19) host.advance(1s);
    }
    return done();
  }
  bool shows_pending() { return static_cast<bool>(host.find_by_test_id("approve-action")); }
  std::string stored(const std::string& key) {
    return h.db().call([&](db::Connection& c) { return backend::get_setting(c, key); });
  }
  void setting(const std::string& key, const std::string& value) { h.setting(key, value); }
  std::string step_prompts() {
    std::string text;
    for (const auto& b : model.requests(ModelCall::StepTurn)) text += testing::last_user_text(b) + "\n";
    return text;
  }

  testing::VirtualDisplay display;
  EngineHarness h;
  ScriptedModel model;
  ui::TestHost host;
  std::thread run;
  std::string out;
};

TEST_F(DesktopRoad, RejectRefusesTheWaitingAction) {
  setting("computer_supervision_mode", "approval_required");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  EXPECT_EQ(host.find_by_test_id("pending-text").text(), "Waiting: clipboard_write");
  EXPECT_FALSE(host.find_by_test_id("pending-action").text().empty());
  host.find_by_test_id("reject-action").click();
  run.join();
  EXPECT_NE(step_prompts().find("blocked by computer-control guardrails: the operator rejected the pending action."),
            std::string::npos)
      << step_prompts();
  EXPECT_NE(stored("computer_session_action_count"), "1");
  // The step still answers "Done." after the refusal: the run's record does
  // not pass that off as a result.
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_EQ(runs[0].error_message, std::string(engine::kNothingProducedMessage));
}

TEST_F(DesktopRoad, EmergencyStopRefusesTheWaitingAction) {
  setting("computer_supervision_mode", "approval_required");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  host.find_by_test_id("session-emergency-stop").click();
  run.join();
  EXPECT_NE(step_prompts().find("blocked by computer-control guardrails: emergency stop is engaged"),
            std::string::npos);
  ASSERT_TRUE(until([&] { return !shows_pending(); }));
}

TEST_F(DesktopRoad, ApproveLetsItRunAndCountsIt) {
  setting("computer_supervision_mode", "approval_required");
  ask("put road test on the clipboard");
  ASSERT_TRUE(until([&] { return shows_pending(); }));
  host.find_by_test_id("approve-action").click();
  run.join();
  EXPECT_EQ(step_prompts().find(std::string(tools::kGuardrailPrefix)), std::string::npos) << step_prompts();
  ASSERT_TRUE(until([&] { return host.find_by_test_id("actions-used").text() == "1"; }));
}

TEST_F(DesktopRoad, ATrustedSessionUnderSessionTrustRunsUnasked) {
  setting("computer_supervision_mode", "session_trusted");
  host.find_by_test_id("session-trusted").click();
  ASSERT_TRUE(until([&] { return stored("computer_session_state") == "trusted_session"; }));
  ask("put road test on the clipboard");
  run.join();
  EXPECT_EQ(step_prompts().find(std::string(tools::kGuardrailPrefix)), std::string::npos) << step_prompts();
  EXPECT_EQ(stored("computer_session_action_count"), "1");
  EXPECT_EQ(stored("computer_pending_tool"), "");
}

}  // namespace
}  // namespace kestrune::screens::computer
