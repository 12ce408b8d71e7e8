// The real window under a private Xvfb: the program is started as a user
// would (no argument, its own working folder), looked at through screenshots
// of the X screen and driven with XTest (xdotool).
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the frame looks like at fixed points of the 1280x800 window at 0,0.
constexpr Rgb kTitleBar{241, 245, 249};
constexpr Rgb kRail{255, 255, 255};
constexpr Rgb kContent{248, 250, 252};
constexpr Rgb kActiveItem{239, 246, 255};
constexpr Rgb kFailureBackground{15, 17, 22};
// Rail items: 44 px squares in a centred column, 52 px apart.
constexpr int kRailX = 33;
int rail_item_top(int index) { return 220 + 52 * index; }

// The content point lies below the chat's welcome panel and above its composer.
bool shows_frame(const Screenshot& s) {
  return s.at(640, 10).near(kTitleBar) && s.at(kRailX, 150).near(kRail) && s.at(365, 570).near(kContent);
}

bool exited_cleanly(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Pixels of `colour` in the box from (x0, y0) to (x1, y1), both ends included.
int count_near(const Screenshot& s, Rgb colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += s.at(x, y).near(colour, 20) ? 1 : 0;
  }
  return n;
}

// One stored setting, read the way a second program would.
std::optional<std::string> stored_setting(const fs::path& db_file, const std::string& key) {
  sqlite3* db = nullptr;
  std::optional<std::string> out;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// Another connection holding the database file: initialisation waits on it.
class DatabaseHolder {
 public:
  explicit DatabaseHolder(const fs::path& file) {
    held_ = sqlite3_open(file.c_str(), &db_) == SQLITE_OK &&
            sqlite3_exec(db_, "BEGIN EXCLUSIVE; CREATE TABLE held(x);", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~DatabaseHolder() { release(); }
  bool holding() const { return held_; }
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.has_display()) << "Xvfb did not start (is the xvfb package installed?)"; }
  void start_on_the_splash() {
    session.start_app();
    ASSERT_TRUE(wait_until([&] { return session.out().find("painted batch 1") != std::string::npos; }, 15s))
        << session.out() << session.err();
  }

  TempDir tmp;
  WindowSession session{tmp.path()};
  std::unique_ptr<Screenshot> last;
};

TEST_F(WindowE2E, ShowsTheSplashWhileTheDatabaseIsBusyThenTheFrame) {
  DatabaseHolder holder(tmp / "kestrune.db");
  ASSERT_TRUE(holder.holding());
  start_on_the_splash();
  auto splash = session.screenshot("splash.png");
  ASSERT_TRUE(splash->ok());
  EXPECT_GT(splash->distinct_colours(), 40u) << "a blank screen";
  const Rgb corner = splash->at(20, 20);
  const Rgb glow = splash->at(640, 200);
  EXPECT_LT(corner.r + corner.g + corner.b, 150) << corner;  // the dark backdrop
  EXPECT_GT(glow.b, glow.r + 15) << glow;                    // the blue glow behind the wordmark
  EXPECT_EQ(session.out().find("✅"), std::string::npos);

  holder.release();
  EXPECT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  EXPECT_NE(session.out().find("✅ Database resource initialization successful!"), std::string::npos);
  EXPECT_TRUE(last->at(kRailX, rail_item_top(0) + 4).near(kActiveItem)) << last->at(kRailX, rail_item_top(0) + 4);

  // Following the rail's Settings link moves the active marking.
  session.click(kRailX, rail_item_top(7) + 22);
  EXPECT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) {
        return s.at(kRailX, rail_item_top(7) + 4).near(kActiveItem) && s.at(kRailX, rail_item_top(0) + 4).near(kRail);
      },
      10s, last));
}

// A settings number field that shows its error stays where it was: the user
// clicks it again at the same place and types a number that is stored.
TEST_F(WindowE2E, ANumberFieldStaysInPlaceWhenItShowsItsErrorAndTakesTheNextNumber) {
  session.start_app();
  ASSERT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  session.click(kRailX, rail_item_top(7) + 22);
  ASSERT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) { return s.at(kRailX, rail_item_top(7) + 4).near(kActiveItem); }, 10s, last));
  const auto db = tmp / "kestrune.db";
  ASSERT_EQ(stored_setting(db, "max_iterations"), "10");

  // The first field of the "Execution Limits" card, found down a column through
  // it: the card is white, the field's fill is the first long run of slate-50.
  // Its first and last rows, if any. The column passes left of the number,
  // which stands at the field's right end.
  constexpr int kFieldX = 1040;
  const auto field_rows = [&](const Screenshot& shot) -> std::optional<std::pair<int, int>> {
    int white = 0, run = 0;
    for (int y = 60; y < kScreenHeight; ++y) {
      const Rgb c = shot.at(kFieldX, y);
      if (c.near(kRail)) ++white;
      if (white > 0 && c.near(kContent, 2)) {
        ++run;
      } else {
        if (run >= 20) return std::pair{y - run, y - 1};  // shorter runs are text
        run = 0;
      }
    }
    return std::nullopt;
  };
  // To the end of the page until two more scrolls leave the field where it
  // was: the health cards above grow while their checks come in.
  std::optional<std::pair<int, int>> before;
  int unmoved = 0;
  ASSERT_TRUE(session.wait_for_screen(
      [&](const Screenshot& s) {
        const auto now = field_rows(s);
        unmoved = now && now == before ? unmoved + 1 : 0;
        before = now;
        if (unmoved >= 2) return true;
        session.run_tool(
            {"/usr/bin/xdotool", "mousemove", "640", "500", "click", "--repeat", "40", "--delay", "10", "5"});
        return false;
      },
      60s, last))
      << "no number field in the column at the end of the page";
  const auto [top, bottom] = *before;
  const int kFieldY = (top + bottom) / 2;
  constexpr Rgb kErrorText{220, 38, 38}, kErrorBorder{248, 113, 113};
  const auto shows_error = [&](const Screenshot& s) {
    return count_near(s, kErrorText, 700, kFieldY + 15, 1200, kFieldY + 50) > 20;
  };
  const auto type = [&](const char* keys) {
    session.run_tool({"/usr/bin/xdotool", "key", "ctrl+a", "type", keys});
    session.run_tool({"/usr/bin/xdotool", "key", "Return"});
  };
  session.click(kFieldX, kFieldY);
  type("abc");
  ASSERT_TRUE(session.wait_for_screen(shows_error, 30s, last)) << "no error line under the field";
  EXPECT_GT(count_near(*last, kErrorBorder, kFieldX - 40, top - 3, kFieldX + 40, top - 1), 40)
      << "the field has no red border";

  session.click(kFieldX, kFieldY);
  type("7");
  EXPECT_TRUE(wait_until([&] { return stored_setting(db, "max_iterations") == "7"; }, 30s))
      << "the number typed after the error was not stored: the field was not where it had been";
  EXPECT_TRUE(session.wait_for_screen([&](const Screenshot& s) { return !shows_error(s); }, 30s, last));
}

TEST_F(WindowE2E, FailurePanelWhenTheDatabaseCannotBeOpenedAndRetryAfterTheCauseIsGone) {
  fs::create_directory(tmp / "kestrune.db");  // a folder where the database file belongs
  session.start_app();
  auto is_red_button = [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  ASSERT_TRUE(session.wait_for_screen(
      [&](const Screenshot& s) { return s.at(10, 10).near(kFailureBackground) && s.centre_of(is_red_button); }, 30s,
      last))
      << session.out() << session.err();
  EXPECT_GT(last->distinct_colours(), 20u);
  EXPECT_NE(session.err().find("❌ Database resource initialization failed: failed to connect to SQLite database\n"),
            std::string::npos)
      << session.err();
  const auto button = last->centre_of(is_red_button);
  ASSERT_TRUE(button);

  fs::remove(tmp / "kestrune.db");
  session.click(button->first, button->second);
  EXPECT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  EXPECT_TRUE(fs::is_regular_file(tmp / "kestrune.db"));

  session.kill_app(SIGTERM);  // the same way out as the close button
  EXPECT_TRUE(exited_cleanly(session.wait_exit(20s)));
}

TEST_F(WindowE2E, TheBarMovesTheWindowAndTheCloseButtonEndsTheProcessAndItsHelpers) {
  session.start_app();
  ASSERT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  ASSERT_EQ(session.window_position(), std::make_pair(0, 0));

  // A press on a window button does not move the window (nor, released elsewhere, click it).
  session.press_move_release(23, 20, 223, 220);
  EXPECT_EQ(session.window_position(), std::make_pair(0, 0));
  EXPECT_EQ(session.wait_exit(500ms), std::nullopt);

  // A press on the empty part of the bar does.
  session.press_move_release(600, 20, 700, 120);
  std::optional<std::pair<int, int>> moved;
  EXPECT_TRUE(wait_until(
      [&] {
        moved = session.window_position();
        return moved == std::make_pair(100, 100);
      },
      20s))
      << (moved ? std::to_string(moved->first) + "," + std::to_string(moved->second) : "no position");
  ASSERT_TRUE(moved);

  auto processes = session.processes();
  EXPECT_GE(processes.size(), 2u) << "no WebKit processes found";
  session.click(moved->first + 23, moved->second + 20);  // the red button
  EXPECT_TRUE(exited_cleanly(session.wait_exit(20s))) << "the process did not end cleanly after the close button";
  EXPECT_TRUE(wait_until(
      [&] {
        for (pid_t p : processes) {
          if (!process_gone(p)) return false;
        }
        return true;
      },
      5s))
      << "WebKit processes outlived the window";
  // The web view's data is ephemeral: nothing was written under HOME.
  EXPECT_TRUE(fs::is_empty(session.home())) << "files under HOME";
}

// A page process that cannot answer (stopped here, as a frozen one would be)
// never learns that its window went away: the program ends it on every way
// out, a crash included.
TEST(WindowHelpers, AStalledPageProcessEndsWithTheWindowOnEveryRoad) {
  for (int road : {SIGTERM, SIGINT, SIGSEGV}) {
    SCOPED_TRACE(strsignal(road));
    TempDir dir;
    WindowSession session(dir.path());
    ASSERT_TRUE(session.has_display());
    std::unique_ptr<Screenshot> last;
    session.start_app();
    ASSERT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
    const auto processes = session.processes();
    pid_t page = -1;
    for (pid_t p : processes) {
      if (read_file("/proc/" + std::to_string(p) + "/comm").rfind("WebKitWebProces", 0) == 0) page = p;
    }
    ASSERT_GT(page, 0) << "no page process";
    ASSERT_EQ(kill(page, SIGSTOP), 0);
    session.kill_app(road);
    const auto status = session.wait_exit(20s);
    ASSERT_TRUE(status) << "the window did not end";
    if (road == SIGSEGV) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);  // the crash still takes its course
    } else {
      EXPECT_TRUE(exited_cleanly(status));
    }
    const bool helpers_gone = wait_until(
        [&] {
          for (pid_t p : processes) {
            if (!process_gone(p)) return false;
          }
          return true;
        },
        5s);
    EXPECT_TRUE(helpers_gone) << "WebKit processes outlived the window";
    for (pid_t p : processes) {
      if (!process_gone(p)) kill(p, SIGKILL);  // never left behind by the test itself
    }
  }
}

// Every byte of the database and its write-ahead log, to compare.
std::string database_bytes(const fs::path& folder) {
  return read_file(folder / "kestrune.db") + "|" + read_file(folder / "kestrune.db-wal");
}

// A second window on the folder would diverge from the first: it says so,
// ends with status 1 and leaves the database as it was; the first goes on.
TEST_F(WindowE2E, ASecondWindowOnTheSameFolderSaysSoAndLeavesTheDatabaseAlone) {
  session.start_app();
  ASSERT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  // The first window has settled: its files no longer change.
  std::string before = database_bytes(tmp.path());
  ASSERT_TRUE(wait_until(
      [&] {
        std::this_thread::sleep_for(500ms);
        const std::string now = database_bytes(tmp.path());
        return std::exchange(before, now) == now;
      },
      20s));

  const auto second = session.run_another_app(30s);
  ASSERT_TRUE(second.status) << "the second window did not end";
  EXPECT_TRUE(WIFEXITED(*second.status) && WEXITSTATUS(*second.status) == 1) << *second.status;
  EXPECT_NE(second.err.find("Kestrune is already open on this folder. (process " + std::to_string(session.app()) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(database_bytes(tmp.path()), before);

  // The first window still answers the user.
  EXPECT_EQ(session.wait_exit(200ms), std::nullopt);
  session.click(kRailX, rail_item_top(7) + 22);
  EXPECT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) { return s.at(kRailX, rail_item_top(7) + 4).near(kActiveItem); }, 10s, last));

  // Once it is closed, the folder opens again.
  session.kill_app(SIGTERM);
  ASSERT_TRUE(exited_cleanly(session.wait_exit(20s)));
  session.start_app();
  EXPECT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
}

TEST_F(WindowE2E, TheUndecoratedWindowResizesFromItsEdges) {
  session.start_app();
  ASSERT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  ASSERT_EQ(session.window_size(), std::make_pair(kScreenWidth, kScreenHeight));
  session.press_move_release(kScreenWidth - 2, kScreenHeight - 2, 1000, 600);  // the lower right corner
  auto size = session.window_size();
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->first, 1002, 4);
  EXPECT_NEAR(size->second, 602, 4);
  session.press_move_release(2, 300, 100, 300);  // the left edge: narrower, moved right
  EXPECT_NEAR(session.window_size().value_or(std::make_pair(0, 0)).first, 904, 4);
  EXPECT_NEAR(session.window_position().value_or(std::make_pair(0, 0)).first, 98, 4);
  // The frame follows the new size.
  EXPECT_TRUE(session.wait_for_screen([](const Screenshot& s) { return s.at(500, 10).near(kTitleBar); }, 10s, last));
}

TEST_F(WindowE2E, ClosingDuringTheSplashEndsAtOnceThoughTheDatabaseIsStillBusy) {
  DatabaseHolder holder(tmp / "kestrune.db");
  ASSERT_TRUE(holder.holding());
  start_on_the_splash();
  auto start = std::chrono::steady_clock::now();
  session.kill_app(SIGTERM);  // the splash has no close button: the signal stands in for the system's
  EXPECT_TRUE(exited_cleanly(session.wait_exit(10s)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the database's 30 s busy wait
}

TEST_F(WindowE2E, ThePageComesBackWhenItsProcessDies) {
  session.start_app();
  ASSERT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  pid_t page = -1;
  for (pid_t p : session.processes()) {
    if (read_file("/proc/" + std::to_string(p) + "/comm").rfind("WebKitWebProces", 0) == 0) page = p;
  }
  ASSERT_GT(page, 0) << "no page process";
  kill(page, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return session.out().find("loading the page again") != std::string::npos; }, 20s))
      << session.out();
  // A fresh page with the application rendered anew, in the same process.
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return count(session.out(), "boot page loaded") == 2; }, 20s)) << session.out();
  EXPECT_TRUE(
      wait_until([&] { return count(session.out(), "✅ Database resource initialization successful!") == 2; }, 20s))
      << session.out();
  EXPECT_TRUE(session.wait_for_screen(shows_frame, 40s, last)) << session.out() << session.err();
  EXPECT_EQ(session.wait_exit(100ms), std::nullopt);
  session.kill_app(SIGTERM);
  EXPECT_TRUE(exited_cleanly(session.wait_exit(20s)));
}

}  // namespace
}  // namespace kestrune::testing
