// A default model chosen on the settings screen is the model that the next
// direct query asks the model server for.
#include "screens/settings/settings_page.h"

#include "engine_harness.h"
#include "llm/client.h"
#include "state/global_state.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <thread>

namespace kestrune::screens::settings {
namespace {

using testing::FakeReply;

// Mounts the settings screen over one harness's database and model server, picks a model in the
// select, then asks a question through the same harness and reads the model name from the request
// the server got. The choice has to be visible on the screen before the question is asked, and the
// router and chat replies are queued before it too.
TEST(SettingsRoad, TheChosenDefaultModelAnswersTheNextDirectQuery) {
  testing::EngineHarness h;
  ui::TestHost host;
  const std::string url = h.server().base_url();
  host.mount(ui::component(state::StateProvider, state::StateProviderProps{ui::component(&Settings), h.db(), [url] {
                                                                             return std::make_shared<llm::Client>(url);
                                                                           }}));
  // Gives up after 500 rounds of at least 5 ms, so about 2.5 seconds plus the host's own work. The
  // final call of done decides the result.
  auto until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      host.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(until(
      [&] { return host.find_by_test_id("default-model-select").text().find("llama3:latest") != std::string::npos; }));
  host.find_by_test_id("default-model-select").change("llama3:latest");
  ASSERT_TRUE(until([&] { return host.find_all_by_test_id("metric-value")[0].text() == "llama3:latest"; }));

  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello there");
  h.answer_router(FakeReply::chat(
      R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})"));
  h.answer_chat(FakeReply::chat("Hi!"));
  h.ask(conv, "hello there");
  const auto requests = h.other_chat_requests();
  // This stops the test before back() is called on an empty list.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back()["model"], "llama3:latest");

  // The probe's jobs must be done before the process ends: they use the process-wide model list.
  ASSERT_TRUE(until([&] { return static_cast<bool>(host.find_by_test_id("health-card")); }));
  // The unmount runs inside the executor, and only once run_until_idle takes the posted job.
  boost::asio::post(host.io(), [&] { host.runtime().unmount(); });
  host.run_until_idle();
}

}  // namespace
}  // namespace kestrune::screens::settings
