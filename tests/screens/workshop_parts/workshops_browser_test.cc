// Both workshops in headless Chromium with the real stylesheets, over a
// migrated database with seeded agents and tools and two saved test cases:
// screenshots for the developer (build/screenshots/), and the full-window
// code editor covering the whole window.
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "screens/agents/agents.h"
#include "screens/tools/tools.h"
#include "state/global_state.h"
#include "ui/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kestrune::screens {
namespace {

using ui::testing::BrowserHost;

// The viewport is fixed at 1280 by 800 because the full-window checks below compare against
// exactly that size. A change here has to be made in those expected strings too.
void load_assets(BrowserHost& host) {
  const std::string dir = KESTRUNE_BUILT_ASSETS;
  host.command({{"cmd", "viewport"}, {"width", 1280}, {"height", 800}});
  host.command({{"cmd", "assets"},
                {"styles",
                 {dir + "/tailwind.css", dir + "/prism/prism-tomorrow.min.css",
                  dir + "/material-icons/material-icons.css", dir + "/main.css"}},
                {"scripts", {dir + "/prism/prism-bundle.min.js", dir + "/code-editor.js"}},
                {"fonts", {{{"family", "Material Icons"}, {"file", dir + "/material-icons/material-icons.woff2"}}}}});
}

// The page runs in a separate browser and in real time, so there is no clock to advance: each
// round lets the host finish its pending work, asks the page, then sleeps 20 ms. After 15 seconds
// it gives up and returns false.
bool wait_for(BrowserHost& host, const std::string& expr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    host.run_until_idle();
    // Only a JavaScript true ends the wait. An expression that yields an element has to be turned
    // into a boolean, hence the "!!" in the callers.
    if (host.js(expr) == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Returns void because ASSERT_TRUE may be used only in functions that do. A failed assertion
// leaves this helper, not the calling test.
void mount(BrowserHost& host, const testing::TestStore& store, ui::Element (*screen)()) {
  auto database = db::Database::open(store.file());
  ASSERT_TRUE(database);
  host.mount(ui::component(state::StateProvider, state::StateProviderProps{ui::component(screen), *database, [] {
                                                                             return std::make_shared<llm::Client>(
                                                                                 "http://127.0.0.1:9");
                                                                           }}));
}

// The folder is made on demand; create_directories accepts one that already exists.
std::string shot(const std::string& name) {
  const auto dir = std::filesystem::path(KESTRUNE_SCREENSHOTS);
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on without a browser.
#define REQUIRE_BROWSER(host) \
  if (!(host).ok()) GTEST_SKIP() << "Chromium unavailable: " << (host).skip_reason()

TEST(WorkshopsBrowser, ToolsWorkshopWithSeededDataAndTheFullWindowEditor) {
  BrowserHost host;
  REQUIRE_BROWSER(host);
  load_assets(host);
  testing::TestStore store;
  // Both rows belong to the first tool by rowid. They cover a passed case with an expected text
  // and a failed one with empty input and no expected text. They are inserted before the mount so
  // that the screen's first load finds them.
  store.exec(
      "INSERT INTO tool_test_cases (tool_id, name, input, expected_substring, last_status) "
      "SELECT id, 'Weather query', 'weather in Oslo', 'Oslo', 'pass' FROM tools ORDER BY rowid LIMIT 1;"
      "INSERT INTO tool_test_cases (tool_id, name, input, expected_substring, last_status) "
      "SELECT id, 'Empty input', '', NULL, 'fail' FROM tools ORDER BY rowid LIMIT 1;");
  mount(host, store, tools::ToolsWorkshop);
  ASSERT_TRUE(wait_for(host, "!!document.querySelector('[data-testid=saved-cases]')"));
  host.command({{"cmd", "screenshot"}, {"path", shot("tools-workshop.png")}, {"full_page", true}});
  host.click("[data-testid=tool-fullscreen]");
  ASSERT_TRUE(wait_for(host, "!!document.querySelector('[data-testid=tool-editor-fullscreen]')"));
  // The rectangle alone would be right even with another element painted over the editor. So the
  // script also asks which element is on top at the middle of the upper edge, (640, 5), and
  // whether it lies inside the editor.
  const auto cover = host.js(R"((() => {
    const r = document.querySelector('[data-testid=tool-editor-fullscreen]').getBoundingClientRect();
    const top = document.elementFromPoint(innerWidth / 2, 5);
    return [r.left, r.top, r.width, r.height].join(',') + '|' +
           !!top.closest('[data-testid=tool-editor-fullscreen]');
  })())");
  EXPECT_EQ(cover, "0,0,1280,800|true");
  host.command({{"cmd", "screenshot"}, {"path", shot("tools-workshop-fullscreen.png")}});
  EXPECT_TRUE(host.page_errors().empty());
}

TEST(WorkshopsBrowser, AgentsWorkshopWithSeededData) {
  BrowserHost host;
  REQUIRE_BROWSER(host);
  load_assets(host);
  testing::TestStore store;
  mount(host, store, agents::AgentsWorkshop);
  // The detail panel is waited for before the screenshot, which would otherwise be taken of a
  // half-filled page.
  ASSERT_TRUE(wait_for(host, "!!document.querySelector('[data-testid=agent-detail]')"));
  host.command({{"cmd", "screenshot"}, {"path", shot("agents-workshop.png")}, {"full_page", true}});
  host.click("[data-testid=agent-preamble-fullscreen-toggle]");
  ASSERT_TRUE(wait_for(host, "!!document.querySelector('[data-testid=agent-preamble-fullscreen]')"));
  EXPECT_EQ(host.js("(() => { const r = document.querySelector('[data-testid=agent-preamble-fullscreen]')"
                    ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(','); })()"),
            "0,0,1280,800");
  EXPECT_TRUE(host.page_errors().empty());
}

}  // namespace
}  // namespace kestrune::screens
