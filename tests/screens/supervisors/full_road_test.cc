// From the workshop to the engine: a supervisor deployed in the details view
// with new instructions, a fast-path keyword and "Direct Pipeline", and an
// agent with a tool linked in its assignments, steers the very next run of
// process_user_query against the fake model server.
#include "screens/supervisors/supervisors.h"

#include "engine/engine_harness.h"
#include "engine/engine_test_support.h"
#include "llm/client.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrune::screens::supervisors {
namespace {

using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;
using testing::ScriptedTools;

// Polls until done() holds or ten seconds pass. Each turn drains the host first, then sleeps for a
// millisecond so that work outside the host can finish and queue its result. The last done() call
// gives a condition that came true during the final sleep one more chance before the wait counts
// as failed.
bool run_until(ui::TestHost& host, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    host.run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(SupervisorFullRoad, ADeployedSupervisorSteersTheNextRun) {
  EngineHarness h;
  ScriptedModel model;
  ScriptedTools tools;
  // The handler holds a copy of model, while replies are pushed to, and requests read from, the
  // outer object further down. The test therefore relies on the copies sharing one script.
  h.answer_chat([model](const testing::Json& body) { return model.answer(body); });
  // The router answers 500, so the choice of "media" asserted below can't come from a router reply
  // and has to come from the keyword typed in the workshop.
  h.answer_router(FakeReply::json(R"({"error":"router down"})", 500));
  h.options().tool_runner = tools.runner();
  h.db().call([](db::Connection& c) {
    Catalogue cat(c);
    cat.supervisor({.domain = "media", .description = "Clips", .instructions = "Old rules."});
    cat.supervisor({.domain = "chat", .description = "Conversation"});
    const int64_t tool = cat.tool("video_cut", "cuts video clips");
    EXPECT_TRUE(
        db::execute(c, "INSERT INTO agents (id, name, domain, instructions) VALUES (7, 'Cutter', 'media', 'Cut.')"));
    // The tool is linked to the agent here, but the agent is left unlinked from the supervisor.
    // That last link has to be made through the assignments tab.
    EXPECT_TRUE(db::execute(c, "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (70, 7, ?)", tool));
  });

  ui::TestHost host;
  const std::string url = h.server().base_url();
  host.mount(ui::component(state::StateProvider,
                           state::StateProviderProps{ui::component(SupervisorsWorkshop), h.db(),
                                                     [url] { return std::make_shared<llm::Client>(url); }}));
  // Searches the page again on each call, so it can be polled while the grid loads. With no match
  // it returns an empty ElementRef, which converts to false.
  auto card = [&](std::string_view domain) {
    for (auto& c : host.find_all_by_test_id("supervisor-card")) {
      if (c.attr("data-domain") == domain) return c;
    }
    return ui::ElementRef();
  };
  ASSERT_TRUE(run_until(host, [&] { return static_cast<bool>(card("media")); }));
  card("media").click();
  host.find_by_test_id("preamble-input").input("Cut every clip to ten seconds.");
  host.find_by_test_id("supervisor-hero-keywords").input("montage");
  host.find_by_test_id("supervisor-hero-bypass").click();
  host.find_by_test_id("supervisor-details-tab-2").click();
  ASSERT_TRUE(run_until(host, [&] { return !host.find_all_by_test_id("assignment-toggle").empty(); }));
  host.find_all_by_test_id("assignment-toggle").at(0).click();
  // The link is waited for on its own, before the deploy is clicked, so the two changes don't
  // overlap.
  ASSERT_TRUE(run_until(host, [&] { return host.find_by_test_id("assignment-row").attr("data-linked") == "true"; }));
  host.find_by_test_id("supervisor-deploy").click();
  ASSERT_TRUE(run_until(host, [&] {
    return host.find_by_test_id("supervisor-hero-status").text() == "Supervisor configuration deployed successfully.";
  }));
  // Outstanding work settles before the screen is unmounted. From here on, the workshop's changes
  // can reach the run only through the shared database.
  ASSERT_TRUE(host.run_until_settled());
  host.unmount();

  // The single scripted turn calls no tool and ends with a summary. Both synthesis defaults
  // contain the word SYNTHESIZED, so if either text reached the answer, the last check would catch
  // it.
  model.push(ModelCall::StepTurn, R"({"tool": null, "summary": "Cut to ten seconds."})");
  model.set_default(ModelCall::StepSynthesis, "SYNTHESIZED STEP");
  model.set_default(ModelCall::FinalSynthesis, "SYNTHESIZED ANSWER");
  const int64_t conv = h.conversation();
  // Contains "montage", the keyword deployed above.
  const std::string query = "please make a montage of my holiday clips";
  h.message(conv, "user", query);
  const std::string out = h.ask(conv, query);

  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  const auto events = h.events(runs[0].id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].event_type, "orchestration_decision");
  EXPECT_EQ(events[0].domain, "media");
  EXPECT_EQ(events[0].message, "Orchestrator chose SingleDomain.");

  const auto turns = model.requests(ModelCall::StepTurn);
  ASSERT_FALSE(turns.empty());
  // The whole request is searched as text, so the checks don't depend on which field carries the
  // instructions or the tool. The absence of "Old rules." shows that the deploy replaced the
  // stored text instead of adding to it.
  const std::string turn = turns[0].dump();
  EXPECT_NE(turn.find("Cut every clip to ten seconds."), std::string::npos) << turn;
  EXPECT_EQ(turn.find("Old rules."), std::string::npos);
  EXPECT_NE(turn.find("video_cut"), std::string::npos) << turn;
  // Direct pipeline: the step's own words are the answer, no step synthesis.
  EXPECT_TRUE(model.requests(ModelCall::StepSynthesis).empty());
  EXPECT_NE(out.find("Cut to ten seconds."), std::string::npos) << out;
  EXPECT_EQ(out.find("SYNTHESIZED"), std::string::npos) << out;
}

}  // namespace
}  // namespace kestrune::screens::supervisors
