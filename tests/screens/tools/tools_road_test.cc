// From the workbench to the engine: Python code saved with "Save & Sync
// Logic" is staged, and a planned query whose scripted step calls the tool
// runs that code: its marker comes back to the model as the tool's result.
#include "screens/tools/tools.h"

#include "engine/engine_harness.h"
#include "engine/engine_test_support.h"
#include "llm/client.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrune::screens::tools {
namespace {

using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;

TEST(ToolsFullRoad, SavedPythonCodeRunsInTheNextPlannedQuery) {
  EngineHarness h;
  setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1);
  const auto runtime = h.dir() / "run";
  std::filesystem::create_directories(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ScriptedModel model;
  h.answer_chat([model](const testing::Json& body) { return model.answer(body); });
  h.setting("master_planner_instructions", "Plan the work.\n(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)");
  h.db().call([](db::Connection& c) {
    Catalogue cat(c);
    cat.tool("marker_tool", "prints a marker", "python");
    cat.supervisor({.domain = "web", .routing_priority = 10, .description = "Web research", .instructions = "Go."},
                   {"marker_tool"});
    cat.supervisor({.domain = "chat", .description = "Conversation", .instructions = "Talk."});
  });

  ui::TestHost host;
  const std::string url = h.server().base_url();
  host.mount(ui::component(state::StateProvider, state::StateProviderProps{ui::component(ToolsWorkshop), h.db(), [url] {
                                                                             return std::make_shared<llm::Client>(url);
                                                                           }}));
  ASSERT_TRUE(host.run_until([&] { return host.find_by_test_id("tool-name").prop("value") == "marker_tool"; }));
  host.find_by_test_id("tool-code-input").input("import sys\nprint('MARKER-7731', *sys.argv[1:])");
  host.find_by_test_id("tool-save-logic").click();
  ASSERT_TRUE(host.run_until([&] { return host.find_by_test_id("workbench-status").text() == "Tool logic saved."; }));
  host.unmount();

  h.answer_router(FakeReply::chat(
      R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Several steps."})"));
  model.push(ModelCall::Planner, R"([["web", "run the marker"]])");
  model.push(ModelCall::StepTurn, R"({"observation":"","intent":"run","tool":"marker_tool","input":{"query":"go"}})");
  model.push(ModelCall::StepTurn, R"({"tool": null, "summary": "The marker ran."})");
  model.set_default(ModelCall::StepSynthesis, "The marker ran.");
  model.set_default(ModelCall::FinalSynthesis, "Done.");
  const int64_t conv = h.conversation();
  h.message(conv, "user", "run the marker tool please and then summarise");
  (void)h.ask(conv, "run the marker tool please and then summarise");

  // A planned run records its decision as an event; the tool's output goes
  // back to the model as the next step turn's tool result.
  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(h.events(runs[0].id).at(0).event_type, "orchestration_decision");
  const auto turns = model.requests(ModelCall::StepTurn);
  ASSERT_GE(turns.size(), 2u);
  const std::string fed_back = testing::last_user_text(turns[1]);
  EXPECT_NE(fed_back.find("MARKER-7731 go"), std::string::npos) << fed_back;
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace kestrune::screens::tools
