// The workflows page in headless Chromium with the built stylesheets, saving to
// a real database file: what typing does to the fields and the rows, and how
// the page looks. Skips when Chromium cannot start.
#include "screens/workflows/workflow_automation.h"

#include "screens/workflows/workflow_fixture.h"
#include "state/global_state.h"
#include "ui/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace kestrune::screens::workflows {
namespace {

using testing::WorkflowStore;
using ui::testing::BrowserHost;

// The store is declared before the browser, so the browser is destroyed first, while the database
// its page uses still exists.
class WorkflowBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so no test touches a browser
    // that did not start.
    if (!b.ok()) GTEST_SKIP() << "Chromium unavailable: " << b.skip_reason();
    for (const char* css : {"main.css", "tailwind.css", "material-icons/material-icons.css"}) {
      b.add_stylesheet(std::string(KESTRUNE_BUILT_ASSETS) + "/" + css);
    }
  }
  void open() {
    b.mount(ui::component(state::StateProvider,
                          state::StateProviderProps{ui::component(WorkflowAutomation), s.database(), [] {
                                                      return std::make_shared<llm::Client>("http://127.0.0.1:9");
                                                    }}));
    // Returns once the name field is in the page, so the tests seed their rows before calling
    // this. A failed wait leaves only this helper, not the test.
    ASSERT_TRUE(wait([&] { return b.js("!!document.querySelector('[data-testid=workflow-name]')") == true; }));
  }
  // Delivers page messages and database answers until `done` holds.
  bool wait(const std::function<bool()>& done) {
    // The condition is tried after every round of delivery, up to ten seconds, so it may run many
    // times and must not change anything.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      b.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string dom_value(const std::string& test_id) {
    // Reads the live value property, which follows typing, where the value attribute would not.
    // The id goes into the selector unquoted, so it must be a plain name.
    return b.js("document.querySelector('[data-testid=" + test_id + "]').value").get<std::string>();
  }
  // The next typed key then replaces the whole content of the focused field.
  void select_all() { b.press("Control+A"); }

  WorkflowStore s;
  BrowserHost b;
};

TEST_F(WorkflowBrowser, FastTypingInTwoFieldsLeavesBothAsTyped) {
  s.add_workflow("W");
  open();
  b.focus("[data-testid=workflow-name]");
  select_all();
  b.type("Quarterly numbers report");
  // Nothing is awaited between the two fields, so the second is typed while edits of the first may
  // still be on their way. A save or render from an older record would lose text in one of them.
  b.focus("[data-testid=workflow-description]");
  b.type("Everything the board asks for, on one page.");
  // Both columns are compared as one string, so the wait ends only when a single read finds both
  // texts stored.
  ASSERT_TRUE(wait([&] {
    return s.store.text("SELECT name || '|' || IFNULL(description, '') FROM workflows") ==
           "Quarterly numbers report|Everything the board asks for, on one page.";
  })) << s.store.text("SELECT name || '|' || IFNULL(description, '') FROM workflows");
  ASSERT_TRUE(wait([&] {
    return b.js("document.querySelector('[data-testid=workflow-card] h3').textContent") == "Quarterly numbers report";
  }));
  // Checked after the save and the card's update, when a late render would already have put old
  // text back into the fields.
  EXPECT_EQ(dom_value("workflow-name"), "Quarterly numbers report");
  EXPECT_EQ(dom_value("workflow-description"), "Everything the board asks for, on one page.");
  EXPECT_TRUE(b.page_errors().empty());
}

TEST_F(WorkflowBrowser, AnOrderThatMovesTheStepKeepsTheCaretInIt) {
  const int64_t w = s.add_workflow("W");
  const int64_t first = s.add_step(w, 1, "First");
  s.add_step(w, 2, "Second");
  open();
  const std::string field = "[data-step-id=\"" + std::to_string(first) + "\"] [data-testid=step-order]";
  b.focus(field);
  select_all();
  b.type("5");
  // Order 5 puts the first step behind the second, which has order 2, so its card moves to index
  // 1. Focus is checked only after that move has happened.
  ASSERT_TRUE(wait([&] {
    return b.js("document.querySelectorAll('[data-testid=workflow-step-card]')[1].dataset.stepId") ==
           std::to_string(first);
  }));
  EXPECT_EQ(b.js("document.activeElement.closest('[data-testid=workflow-step-card]').dataset.stepId"),
            std::to_string(first));
  EXPECT_EQ(b.js("document.activeElement.dataset.testid"), "step-order");
  // The caret must sit behind the typed "5", so that the next key gives "50". A caret put back to
  // the start would give "05", which reads as 5.
  EXPECT_EQ(b.js("document.activeElement.selectionStart"), 1);
  b.type("0");
  ASSERT_TRUE(wait([&] {
    return s.store.scalar("SELECT step_order FROM workflow_steps WHERE id = " + std::to_string(first)) == 50;
  }));
  EXPECT_EQ(b.js("document.activeElement.value"), "50");
}

TEST_F(WorkflowBrowser, SelectsShowTheirValueAndTheSeededPageLooksRight) {
  // The later update time lists this workflow first, and its values are the ones the selects must
  // show without a click.
  const int64_t w = s.add_workflow("Morning market brief", "2026-12-26 07:00:00");
  s.store.exec(
      "UPDATE workflows SET status = 'active', trigger_type = 'scheduled', description = 'Collect the "
      "overnight headlines and summarise the movers.' WHERE id = " +
      std::to_string(w));
  s.add_workflow("Weekly report", "2026-12-25 07:00:00");
  s.add_step(w, 1, "Gather headlines", true, "2026-01-01 09:00:00", "Search the web for the top headlines.");
  s.add_step(w, 2, "Summarise", false, "2026-01-01 09:00:01", "Summarise the five biggest movers.");
  // The run is inserted without any step runs, which is why no step output may appear further
  // down.
  s.store.exec("INSERT INTO workflow_runs (id, workflow_id, status, summary, created_at, finished_at) VALUES (9, " +
               std::to_string(w) + ", 'completed', 'Stocks rose 1.2%.', '2026-12-26 06:30:00', '2026-12-26 06:31:00')");
  open();
  EXPECT_EQ(dom_value("workflow-trigger-select"), "scheduled");
  EXPECT_EQ(dom_value("workflow-status-select"), "active");
  EXPECT_EQ(b.js("document.querySelectorAll('[data-testid=step-enabled]')[1].checked"), false);
  // The stylesheets apply: the selected card is tinted, the run button blue.
  EXPECT_EQ(b.js("getComputedStyle(document.querySelector('[data-testid=workflow-run]')).backgroundColor"),
            "rgb(37, 99, 235)");
  ASSERT_TRUE(
      wait([&] { return b.js("document.querySelectorAll('[data-testid=workflow-step-output]').length") == 0; }));
  const auto shot = std::filesystem::path(::testing::TempDir()) / "workflows-page.png";
  b.screenshot(shot.string(), 1280, 900);
  // A rough check that something was painted; the image stays in the test temp folder for a look
  // by eye.
  EXPECT_GT(std::filesystem::file_size(shot), 20000u);
  EXPECT_TRUE(b.page_errors().empty());
}

}  // namespace
}  // namespace kestrune::screens::workflows
