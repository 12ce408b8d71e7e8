// From the workshop to the engine: a preamble saved for the chat agent is the
// system text of the next direct chat request to the fake model server.
#include "screens/agents/agents.h"

#include "engine/engine_harness.h"
#include "llm/client.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

namespace kestrune::screens::agents {
namespace {

using testing::EngineHarness;
using testing::FakeReply;

// The stored agent row is the one link between the two halves: the page writes it and is gone
// before the engine builds its request.
TEST(AgentsFullRoad, ASavedPreambleIsTheNextDirectChatsSystemText) {
  // The test inserts no agent of its own, so the chat card it looks for has to come from the kept
  // catalogue.
  EngineHarness h(/*keep_catalogue=*/true);
  ui::TestHost host;
  const std::string url = h.server().base_url();
  host.mount(ui::component(state::StateProvider,
                           state::StateProviderProps{ui::component(AgentsWorkshop), h.db(),
                                                     [url] { return std::make_shared<llm::Client>(url); }}));
  // Looks the card up afresh on each call and gives an empty reference while none matches, which
  // lets run_until poll it as a bool.
  auto chat_card = [&] {
    for (auto& c : host.find_all_by_test_id("agent-card")) {
      if (c.text().find("chat domain") != std::string::npos) return c;
    }
    return ui::ElementRef();
  };
  ASSERT_TRUE(host.run_until([&] { return static_cast<bool>(chat_card()); }));
  chat_card().click();
  // Typing has to wait until the editor shows the chat agent; earlier input could land in the
  // agent that was selected before the click.
  ASSERT_TRUE(host.run_until([&] { return host.find_by_test_id("agent-domain").prop("value") == "chat"; }));
  host.find_by_test_id("agent-preamble-input").input("You are Pip, a terse helper. Answer in one line.");
  host.find_by_test_id("agent-save").click();
  ASSERT_TRUE(
      host.run_until([&] { return host.find_by_test_id("agent-status").text() == "Agent configuration saved."; }));
  host.unmount();

  // Routing to direct_chat makes the chat request carry the agent's own preamble, with no plan
  // steps in between.
  h.answer_router(FakeReply::chat(
      R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})"));
  h.answer_chat(FakeReply::chat("Hi!"));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello");
  (void)h.ask(conv, "hello");
  auto chats = h.other_chat_requests();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(testing::system_text(chats[0]), "You are Pip, a terse helper. Answer in one line.");
}

}  // namespace
}  // namespace kestrune::screens::agents
