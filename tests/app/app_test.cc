// The application shell through the in-process host: the database gate
// (splash, failure panel with its chain, retry), the frame's title bar and
// window buttons, the navigation rail and the route placeholders.
#include "app/app.h"

#include "app/layout.h"
#include "fixtures/temp_dir.h"
#include "llm/client.h"
#include "startup/init.h"
#include "ui/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::app {
namespace {

using ::testing::HasSubstr;

// The database opener runs on the blocking pool: wait for it in real time.
constexpr std::chrono::milliseconds kOpenLimit = std::chrono::seconds(20);

// Lets a test hold the database opener until it says so.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter cannot test it and then miss the notification.
  // Nothing closes the gate again: once it is open, later waits return at once.
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    // The predicate covers both a spurious wake-up and an open() that came before the wait.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Writes each request down as text in the order it came, so that one comparison checks both what
// was asked and what was not. The maximized flag decides whether a toggle is noted as "maximize"
// or "restore", starting from a window that is not maximized.
class FakeWindow final : public platform::WindowControls {
 public:
  void begin_drag(int button) override { calls.push_back("drag " + std::to_string(button)); }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {
    maximized = !maximized;
    calls.push_back(maximized ? "maximize" : "restore");
  }
  void close() override { calls.push_back("close"); }
  std::vector<std::string> calls;
  bool maximized = false;
};

// A failed open is handed on as the result's error, which the gate would show like any other
// failure.
Result<db::Database> memory_database() {
  auto conn = db::Connection::open_memory();
  if (!conn) return conn.error();
  return db::Database::adopt(std::move(*conn));
}

// The file's path is fixed inside dir, so a test can put something in its place beforehand to make
// the opening fail.
db::InitOptions options_in(const std::filesystem::path& dir) {
  db::InitOptions o;
  o.database_file = dir / "kestrune.db";
  o.list_models = [] { return std::vector<std::string>{}; };  // no model server in tests
  return o;
}

// Fills in the model client's factory only when the test gave none, so a test can still bring its
// own.
ui::Element shell(ShellServices services) {
  // A port nothing listens on: the screens that probe the model server get a refusal at once.
  if (!services.make_llm_client)
    services.make_llm_client = [] { return std::make_shared<llm::Client>("http://127.0.0.1:9"); };
  return ui::component(Shell, ShellProps{std::move(services)});
}

// Mounts the shell over an in-memory database and passes the gate before each test body, so the
// bodies start on the frame with the first route shown. The window is shared with the shell, which
// is how a test reads the calls made on it.
class ShellFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<FakeWindow>();
    ShellServices s;
    s.init_database = [] { return memory_database(); };
    s.window = window;
    host.mount(shell(std::move(s)));
    // The frame comes first, since the opener finishes on another thread, and then the work the
    // first screen started. A fatal failure here keeps the test body from running against a
    // half-built page.
    ASSERT_TRUE((host.run_until([&] { return bool(host.find_by_test_id("window-frame")); }, kOpenLimit) &&
                 host.run_until_settled()))
        << host.html();
  }
  // The screens' model lists run on the blocking pool and post back into the host.
  void TearDown() override { host.run_until_settled(); }
  std::string title() { return host.find_by_test_id("title-label").text(); }
  // Joins the titles of the active links with nothing between them, so two active items would give
  // a text such as "ChatAgents" that matches no expected label, and none gives an empty one.
  std::string active_rail_item() {
    std::string out;
    for (auto& item : host.find_all_by_class("nav-link")) {
      if (item.has_class("active")) out += item.attr("title").value_or("?");
    }
    return out;
  }

  std::shared_ptr<FakeWindow> window;
  ui::TestHost host;
};

TEST(DatabaseGate, ShowsTheSplashWhileTheDatabaseOpensThenTheFrame) {
  // Declared before the host, so it is destroyed after it: the opener holds it by reference.
  Gate gate;
  ShellServices s;
  s.init_database = [&gate] {
    gate.wait();
    return memory_database();
  };
  ui::TestHost host;
  ::testing::internal::CaptureStdout();
  host.mount(shell(std::move(s)));
  // The opener is still held at the gate, so the checks for the splash do not race with the
  // database.
  host.run_until_idle();

  ASSERT_TRUE(host.find_by_test_id("splash")) << host.html();
  EXPECT_TRUE(host.find_by_text("KESTRUNE"));
  EXPECT_TRUE(host.find_by_text("Initializing System"));
  EXPECT_TRUE(host.find_by_text("Version 1.0.0 LTS"));
  EXPECT_FALSE(host.find_by_test_id("window-frame"));

  gate.open();
  EXPECT_TRUE((host.run_until([&] { return bool(host.find_by_test_id("window-frame")); }, kOpenLimit) &&
               host.run_until_settled()));
  EXPECT_FALSE(host.find_by_test_id("splash"));
  // Capture began before the mount, because the first render already prints. The whole output is
  // compared: one render line for the mount, the two lines of the opening, and one more render
  // once the database is there. An additional render would fail the test.
  std::string out = ::testing::internal::GetCapturedStdout();
  const std::string render = "🏗️  App component rendering...\n";
  EXPECT_EQ(out, render + "🛠️  Database resource initialization started...\n" +
                     "✅ Database resource initialization successful!\n" + render)
      << out;
}

// Contexts are added from the cause outwards, so the last one added, "failed to run migrations",
// is the stage. Stderr names that stage alone, while the panel joins the chain from the stage down
// to the cause.
TEST(DatabaseGate, FailurePanelShowsTheWholeChainAndStderrTheStageAlone) {
  ShellServices s;
  s.init_database = []() -> Result<db::Database> {
    return Error("disk I/O error").context("migration 0007 failed").context("failed to run migrations");
  };
  ui::TestHost host;
  ::testing::internal::CaptureStderr();
  host.mount(shell(std::move(s)));
  ASSERT_TRUE(host.run_until([&] { return bool(host.find_by_test_id("database-failure")); }, kOpenLimit));
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "❌ Database resource initialization failed: failed to run migrations\n");
  EXPECT_EQ(host.find_by_test_id("database-failure-text").text(),
            "failed to run migrations: migration 0007 failed: disk I/O error");
  EXPECT_TRUE(host.find_by_text("Database Initialization Failed"));
  EXPECT_TRUE(host.find_by_text(
      "The application encountered an error while setting up the local runtime. The message below includes the "
      "failing stage so it is easier to repair."));
  EXPECT_EQ(host.find_by_test_id("retry-initialization").text(), "Retry Initialization");
  EXPECT_FALSE(host.find_by_test_id("window-frame"));
}

// A folder at the database's path makes the first run fail for a real reason, and removing it lets
// the same opener succeed on the second.
TEST(DatabaseGate, RetryAfterTheCauseIsRemovedOpensTheApplication) {
  testing::TempDir tmp;
  std::filesystem::create_directory(tmp / "kestrune.db");  // a folder where the file should be
  Gate second_run;
  int runs = 0;
  ShellServices s;
  s.init_database = [&] {
    // Only the second run waits, which holds the retry in progress while the panel is examined.
    // The first has already failed by then, since the click that starts the second comes after its
    // panel.
    if (++runs == 2) second_run.wait();
    return db::init_database(options_in(tmp.path()));
  };
  ui::TestHost host;
  ::testing::internal::CaptureStderr();
  host.mount(shell(std::move(s)));
  ASSERT_TRUE(host.run_until([&] { return bool(host.find_by_test_id("database-failure")); }, kOpenLimit));
  const std::string first = host.find_by_test_id("database-failure-text").text();
  // Just the stage in front is pinned; the text after the colon is left open.
  EXPECT_THAT(first, HasSubstr("failed to connect to SQLite database: "));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("❌ Database resource initialization failed: failed to connect to SQLite database\n"));

  // The folder must be gone before the gate opens, because the second run looks at the path right
  // after that.
  std::filesystem::remove(tmp / "kestrune.db");
  host.find_by_test_id("retry-initialization").click();
  // The panel and its text stay while the new run is in progress.
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("database-failure-text").text(), first);
  EXPECT_FALSE(host.find_by_test_id("splash"));

  second_run.open();
  ASSERT_TRUE((host.run_until([&] { return bool(host.find_by_test_id("window-frame")); }, kOpenLimit) &&
               host.run_until_settled()))
      << host.html();
  EXPECT_FALSE(host.find_by_test_id("database-failure"));
  // One click starts one run, so the count is the mount's run and the retry's.
  EXPECT_EQ(runs, 2);
  // The file now stands where the folder was, so the retry really opened the database at that
  // path.
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp / "kestrune.db"));
}

// Each run numbers its own cause, so the panel's text tells which run it came from: "stage: cause
// 1" after the mount and "stage: cause 2" after the click.
TEST(DatabaseGate, RetryThatFailsAgainShowsTheNewText) {
  int runs = 0;
  ShellServices s;
  s.init_database = [&]() -> Result<db::Database> { return Error("cause " + std::to_string(++runs)).context("stage"); };
  ui::TestHost host;
  ::testing::internal::CaptureStderr();
  host.mount(shell(std::move(s)));
  ASSERT_TRUE(host.run_until([&] { return bool(host.find_by_test_id("database-failure")); }, kOpenLimit));
  host.find_by_test_id("retry-initialization").click();
  // Waits for the text and not for the panel, because the first run's panel stays up during the
  // retry and would end the wait too early.
  EXPECT_TRUE(host.run_until([&] { return host.find_by_test_id("database-failure-text").text() == "stage: cause 2"; },
                             kOpenLimit));
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ShellFrame, RailHasTheEightItemsInOrderEachLinkingItsRoute) {
  struct Item {
    const char* label;
    const char* icon;
    const char* href;
  };
  const Item want[] = {
      {"Chat", "chat", "/"},
      {"Agents", "smart_toy", "/agents"},
      {"Workflows", "terminal", "/workflows"},
      {"Tools", "build", "/tools"},
      {"Computer Control", "computer", "/computer"},
      {"Supervisors", "supervised_user_circle", "/supervisors"},
      {"Planners", "architecture", "/planners"},
      {"Settings", "settings", "/settings"},
  };
  auto items = host.find_all_by_class("nav-link");
  // Fatal on a mismatch, because the loop below uses the item's index to read the expected table
  // and would run past its end on a longer list.
  ASSERT_EQ(items.size(), std::size(want));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].tag(), "a");
    EXPECT_EQ(items[i].attr("title"), want[i].label);
    EXPECT_EQ(items[i].attr("href"), want[i].href);
    EXPECT_EQ(items[i].text(), want[i].icon);
  }
  // Each entry is the alternative text and the source with a space between, a missing attribute
  // counting as empty. The comparison fixes the number and order of the images in the whole frame,
  // the rail's and the title bar's alike.
  std::vector<std::string> images;
  for (auto& img : host.find_all_by_tag("img"))
    images.push_back(img.attr("alt").value_or("") + " " + img.attr("src").value_or(""));
  EXPECT_EQ(images,
            (std::vector<std::string>{"Kestrune logo /assets/kestrune.png", "Kestrune logo /assets/kestrune.png",
                                      "User profile /assets/avatar.svg"}));
}

// Chat is checked first as the starting route and comes last in the steps, so it is also reached
// by a click from another screen.
TEST_F(ShellFrame, TitleAndActiveItemFollowTheRoute) {
  struct Step {
    const char* rail_item;
    const char* title;
    const char* active;
    const char* placeholder_route;  // or, for a built screen, its root's test id
    const char* screen = nullptr;
  };
  const Step steps[] = {
      {"rail-Settings", "Settings", "Settings", nullptr, "settings-screen"},
      {"rail-AgentsWorkshop", "Agents Workshop", "Agents", nullptr, "agents-workshop"},
      {"rail-WorkflowAutomation", "Workflow Automation", "Workflows", nullptr, "workflow-automation"},
      {"rail-ToolsWorkshop", "Tools Workshop", "Tools", nullptr, "tools-workshop"},
      {"rail-ComputerControl", "Computer Control", "Computer Control", nullptr, "computer-screen"},
      {"rail-SupervisorsWorkshop", "Supervisors Workshop", "Supervisors", nullptr, "supervisors-workshop"},
      {"rail-PlannersWorkshop", "Planners Workshop", "Planners", nullptr, "planners-workshop"},
      {"rail-Conversations", "Kestrune", "Chat", nullptr, "conversations-screen"},
  };
  EXPECT_EQ(title(), "Kestrune");
  EXPECT_EQ(active_rail_item(), "Chat");
  EXPECT_TRUE(host.find_by_test_id("conversations-screen"));
  for (const auto& step : steps) {
    host.find_by_test_id(step.rail_item).click();
    EXPECT_EQ(title(), step.title) << step.rail_item;
    EXPECT_EQ(active_rail_item(), step.active) << step.rail_item;
    auto screens = host.find_all_by_test_id("screen-placeholder");
    if (step.screen) {
      EXPECT_TRUE(screens.empty()) << step.rail_item;
      EXPECT_TRUE(host.find_by_test_id(step.screen)) << step.rail_item;
      continue;
    }
    ASSERT_EQ(screens.size(), 1u) << step.rail_item;
    EXPECT_EQ(screens[0].attr("data-route"), step.placeholder_route) << step.rail_item;
  }
  // Moving between routes must not reach the window: a drag or a button call here would show as an
  // entry.
  EXPECT_TRUE(window->calls.empty());
}

// Three presses on the bar leave three entries with their button numbers, and the presses on the
// window buttons must add none. Comparing the full list checks both at once.
TEST_F(ShellFrame, PressingTheBarDragsButPressingAWindowButtonDoesNot) {
  host.find_by_test_id("title-bar").mousedown(0);
  host.find_by_test_id("title-label").mousedown(2);  // any button, anywhere on the bar
  host.find_by_test_id("title-search").mousedown(0);
  for (const char* b : {"window-close", "window-minimize", "window-maximize"}) {
    host.find_by_test_id(b).mousedown(0);
  }
  EXPECT_EQ(window->calls, (std::vector<std::string>{"drag 0", "drag 2", "drag 0"}));
}

// The two clicks on the same button give "maximize" and then "restore", so the fake ends as it
// began, not maximized.
TEST_F(ShellFrame, WindowButtonsMinimiseToggleMaximiseAndClose) {
  host.find_by_test_id("window-minimize").click();
  host.find_by_test_id("window-maximize").click();
  host.find_by_test_id("window-maximize").click();
  host.find_by_test_id("window-close").click();
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "maximize", "restore", "close"}));
  EXPECT_FALSE(window->maximized);
}

TEST_F(ShellFrame, DecorationsWithoutActionDoNothing) {
  for (const char* id : {"title-search", "title-more", "rail-logo", "user-picture"}) {
    host.find_by_test_id(id).click();
  }
  EXPECT_TRUE(window->calls.empty());
  EXPECT_EQ(title(), "Kestrune");
  EXPECT_EQ(active_rail_item(), "Chat");
}

// The services carry no window here, so the click and the press have nothing to act on; the frame
// must still be there afterwards.
TEST(ShellWithoutWindow, WindowButtonsAreHarmless) {
  ShellServices s;
  s.init_database = [] { return memory_database(); };
  ui::TestHost host;
  host.mount(shell(std::move(s)));
  ASSERT_TRUE((host.run_until([&] { return bool(host.find_by_test_id("window-frame")); }, kOpenLimit) &&
               host.run_until_settled()));
  host.find_by_test_id("window-close").click();
  host.find_by_test_id("title-bar").mousedown(0);
  EXPECT_TRUE(host.find_by_test_id("window-frame"));
}

}  // namespace
}  // namespace kestrune::app
