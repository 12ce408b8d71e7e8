// The settings and computer-control screens in headless Chromium with the
// real boot page, stylesheets and fonts: number fields commit on Enter and on
// leaving the field, a staged action stays text, and screenshots of each
// screen are left in the build folder (screenshots/) for a developer to look at.
#include "screens/computer/computer_page.h"
#include "screens/settings/settings_page.h"

#include "backend/settings.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "state/global_state.h"
#include "ui/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace kestrune::screens {
namespace {

class ScreensInChromium : public ::testing::Test {
 protected:
  ScreensInChromium() : database(*db::Database::open(store.file())), browser(KESTRUNE_ASSETS_DIR) {}

  void mount(ui::Element (*screen)()) {
    const std::string url = server.base_url();
    browser.mount(ui::component(
        state::StateProvider,
        // In the content pane's place: its background and the window's height.
        state::StateProviderProps{ui::div(ui::cls("content-bg flex h-screen flex-col"), ui::component(screen)),
                                  database, [url] { return std::make_shared<llm::Client>(url); }}));
  }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      browser.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  std::string page_text(const std::string& test_id) {
    auto v = browser.js("(() => { const e = document.querySelector('[data-testid=\"" + test_id +
                        "\"]'); return e ? e.textContent : null; })()");
    return v.is_string() ? v.get<std::string>() : std::string("<none>");
  }
  std::string stored(const std::string& key) {
    return database.call([&](db::Connection& c) { return backend::get_setting(c, key); });
  }
  void store_setting(const std::string& key, const std::string& value) {
    database.call([&](db::Connection& c) { ASSERT_TRUE(backend::set_setting(c, key, value)); });
  }
  void retype(const std::string& test_id, const std::string& text) {
    browser.focus("[data-testid=\"" + test_id + "\"]");
    browser.press("Control+A");
    browser.press("Backspace");
    browser.type(text);
  }
  // The top of the screen, then the part around `test_id`.
  void shots(const std::string& name, const std::string& test_id) {
    browser.screenshot(shot(name + ".png"));
    browser.js("document.querySelector('[data-testid=\"" + test_id + "\"]').scrollIntoView({block: 'center'})");
    browser.screenshot(shot(name + "-2.png"));
  }
  std::string shot(const std::string& name) {
    const auto dir = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
  }

  testing::TestStore store;
  testing::FakeModelServer server;
  db::Database database;
  ui::testing::BrowserHost browser;
};

TEST_F(ScreensInChromium, SettingsNumberFieldsCommitOnEnterAndBlur) {
  if (!browser.ok()) GTEST_SKIP() << browser.skip_reason();
  server.set_default("/api/tags", testing::FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
  store_setting("max_iterations", "10");
  mount(&settings::Settings);
  ASSERT_TRUE(until([&] { return page_text("runtime-summary").rfind("Local runtime is ready", 0) == 0; }))
      << page_text("runtime-summary");

  const std::string field = "document.querySelector('[data-testid=\"limit-max-iterations\"]')";
  // The field's place in its row: the cards above still change height while
  // the health checks come in, which moves the whole row.
  const auto field_box = [&] {
    return browser.js("(() => { const f = " + field +
                      ", r = f.getBoundingClientRect(), row = f.closest('.justify-between').getBoundingClientRect();"
                      " return [r.left - row.left, r.top - row.top]; })()");
  };
  retype("limit-max-iterations", "1e");  // a letter: the field's value is not a number
  const auto box_before = field_box();
  browser.press("Enter");
  ASSERT_TRUE(until([&] { return page_text("limit-max-iterations-error") != "<none>"; }));
  EXPECT_EQ(stored("max_iterations"), "10");
  // The error line does not push the field aside (a click where it was still
  // reaches it), and its border turns red.
  EXPECT_EQ(field_box(), box_before);
  EXPECT_EQ(browser.js("getComputedStyle(" + field + ").borderTopColor"), "rgb(248, 113, 113)");

  retype("limit-max-iterations", "20");
  browser.press("Enter");
  ASSERT_TRUE(until([&] { return stored("max_iterations") == "20"; }));
  ASSERT_TRUE(until([&] { return page_text("limit-max-iterations-error") == "<none>"; }));

  retype("limit-tool-timeout", "60000");
  browser.click("[data-testid=\"runtime-summary\"]");  // leaving the field commits it
  ASSERT_TRUE(until([&] { return stored("tool_timeout_ms") == "60000"; }));
  shots("settings", "limit-max-iterations");
  EXPECT_TRUE(browser.page_errors().empty());
}

TEST_F(ScreensInChromium, AStagedActionStaysText) {
  if (!browser.ok()) GTEST_SKIP() << browser.skip_reason();
  const std::string action =
      "type into Notes:\n  \"Quarterly summary\"\n<img src=x onerror=\"document.title='owned'\">";
  store_setting("computer_session_state", "approval_session");
  store_setting("computer_approval_state", "pending");
  store_setting("computer_pending_tool", "os_tool");
  store_setting("computer_pending_action", action);
  mount(&computer::ComputerControl);
  ASSERT_TRUE(until([&] { return page_text("pending-action") == action; })) << page_text("pending-action");
  EXPECT_EQ(browser.js("document.querySelectorAll('[data-testid=\"pending-action\"] *').length"), 0);
  EXPECT_EQ(browser.js("document.title"), "Kestrune");
  // Line breaks and runs of spaces are shown as they are.
  EXPECT_EQ(browser.js("getComputedStyle(document.querySelector('[data-testid=\"pending-action\"]')).whiteSpace"),
            "pre-wrap");
  shots("computer", "pending-action");
  EXPECT_TRUE(browser.page_errors().empty());
}

}  // namespace
}  // namespace kestrune::screens
