// The real window under a private Xvfb: the program is started as a user
// would (no argument, its own working folder), looked at through screenshots
// of the X screen and driven with XTest (xdotool). Nothing is written outside
// the test's temporary folder: HOME and the XDG folders point into it.
#include "fixtures/temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// fork + exec with a given environment, working folder and output files.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
            const fs::path& out, const fs::path& err) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (o < 0 || e < 0) _exit(126);
  dup2(o, 1);
  dup2(e, 2);
  int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, 0);
  std::vector<char*> a, v;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) v.push_back(const_cast<char*>(s.c_str()));
  v.push_back(nullptr);
  execve(a[0], a.data(), v.data());
  _exit(127);
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> status;
  wait_until(
      [&] {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) status = st;
        return status.has_value();
      },
      limit);
  return status;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

bool process_gone(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o, int tolerance = 6) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
};
std::ostream& operator<<(std::ostream& os, Rgb c) { return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

class Screenshot {
 public:
  explicit Screenshot(const fs::path& png) : surface_(cairo_image_surface_create_from_png(png.c_str())) {}
  ~Screenshot() { cairo_surface_destroy(surface_); }
  Screenshot(const Screenshot&) = delete;
  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && width() > 0; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  Rgb at(int x, int y) const {
    auto* data = cairo_image_surface_get_data(surface_);
    auto stride = cairo_image_surface_get_stride(surface_);
    uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    return Rgb{static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff), static_cast<int>(px & 0xff)};
  }
  std::size_t distinct_colours() const {
    std::set<uint32_t> seen;
    for (int y = 0; y < height(); y += 2) {
      for (int x = 0; x < width(); x += 2) {
        auto c = at(x, y);
        seen.insert(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b));
      }
    }
    return seen.size();
  }
  // The centre of the pixels matching `pred`, if any.
  std::optional<std::pair<int, int>> centre_of(const std::function<bool(Rgb)>& pred) const {
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        if (pred(at(x, y))) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    }
    if (n == 0) return std::nullopt;
    return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
  }

 private:
  cairo_surface_t* surface_;
};

// What the frame looks like at fixed points of a 1280x800 window at 0,0.
constexpr Rgb kTitleBar{241, 245, 249};
constexpr Rgb kRail{255, 255, 255};
constexpr Rgb kContent{248, 250, 252};
constexpr Rgb kActiveItem{239, 246, 255};
constexpr Rgb kFailureBackground{15, 17, 22};
// Rail items: 44 px squares in a centred column, 52 px apart.
constexpr int kRailX = 33;
int rail_item_top(int index) { return 220 + 52 * index; }

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    display_ = ":" + number;
    fs::create_directories(tmp_ / "home");
    fs::create_directories(tmp_ / "run");
    fs::permissions(tmp_ / "run", fs::perms::owner_all);
  }

  void TearDown() override {
    if (app_ > 0 && !exited_) {
      kill(app_, SIGKILL);
      waitpid(app_, nullptr, 0);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  std::vector<std::string> environment() const {
    const auto home = (tmp_ / "home").string();
    std::vector<std::string> env = {
        "DISPLAY=" + display_,
        "HOME=" + home,
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_RUNTIME_DIR=" + (tmp_ / "run").string(),
        "MESA_SHADER_CACHE_DISABLE=true",
        "SPDLOG_LEVEL=debug",
        "NO_AT_BRIDGE=1",
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
  }

  void start_app() {
    app_ = spawn({KESTRUNE_EXECUTABLE}, environment(), tmp_.path(), tmp_ / "out.txt", tmp_ / "err.txt");
    ASSERT_GT(app_, 0);
  }
  std::string out() const { return read_file(tmp_ / "out.txt"); }
  std::string err() const { return read_file(tmp_ / "err.txt"); }

  int run_tool(const std::vector<std::string>& argv) const {
    pid_t pid = spawn(argv, environment(), {}, tmp_ / "tool-out.txt", tmp_ / "tool-err.txt");
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::unique_ptr<Screenshot> screenshot(const std::string& name = "shot.png") const {
    auto path = tmp_ / name;
    EXPECT_EQ(run_tool({"/usr/bin/import", "-window", "root", path.string()}), 0) << read_file(tmp_ / "tool-err.txt");
    return std::make_unique<Screenshot>(path);
  }

  // Screenshots until `pred` holds; the last one is kept for the test to look at.
  bool wait_for_screen(const std::function<bool(const Screenshot&)>& pred, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
          last_ = screenshot();
          return last_->ok() && pred(*last_);
        },
        limit);
  }

  void click(int x, int y) const {
    EXPECT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
  }
  void press_move_release(int x, int y, int to_x, int to_y) const {
    EXPECT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1",
                        "sleep", "0.3", "mousemove", std::to_string((x + to_x) / 2), std::to_string((y + to_y) / 2),
                        "sleep", "0.2", "mousemove", std::to_string(to_x), std::to_string(to_y), "sleep", "0.3",
                        "mouseup", "1"}),
              0);
  }
  std::optional<std::pair<int, int>> window_position() const {
    if (run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Kestrune$", "getwindowgeometry"}) != 0) {
      return std::nullopt;
    }
    std::string text = read_file(tmp_ / "tool-out.txt");
    int x = 0, y = 0;
    auto at = text.find("Position: ");
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y) != 2) return std::nullopt;
    return std::make_pair(x, y);
  }

  static bool shows_frame(const Screenshot& s) {
    return s.at(640, 10).near(kTitleBar) && s.at(kRailX, 150).near(kRail) && s.at(640, 300).near(kContent);
  }

  testing::TempDir tmp_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t app_ = -1;
  bool exited_ = false;
  std::unique_ptr<Screenshot> last_;
};

TEST_F(WindowE2E, ShowsTheSplashWhileTheDatabaseIsBusyThenTheFrame) {
  // Another connection holds the database file: initialisation waits on it.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((tmp_ / "kestrune.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; CREATE TABLE held(x);", nullptr, nullptr, nullptr), SQLITE_OK);

  start_app();
  ASSERT_TRUE(wait_until([&] { return out().find("painted batch 1") != std::string::npos; }, 15s)) << out() << err();
  auto splash = screenshot("splash.png");
  ASSERT_TRUE(splash->ok());
  EXPECT_GT(splash->distinct_colours(), 40u) << "a blank screen";
  const Rgb corner = splash->at(20, 20);
  const Rgb glow = splash->at(640, 200);
  EXPECT_LT(corner.r + corner.g + corner.b, 150) << corner;  // the dark backdrop
  EXPECT_GT(glow.b, glow.r + 15) << glow;                    // the blue glow behind the wordmark
  EXPECT_EQ(out().find("✅"), std::string::npos);

  sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_TRUE(wait_for_screen(shows_frame, 40s)) << out() << err();
  EXPECT_NE(out().find("✅ Database resource initialization successful!"), std::string::npos);
  EXPECT_TRUE(last_->at(kRailX, rail_item_top(0) + 4).near(kActiveItem)) << last_->at(kRailX, rail_item_top(0) + 4);

  // Following the rail's Settings link moves the active marking.
  click(kRailX, rail_item_top(7) + 22);
  EXPECT_TRUE(wait_for_screen(
      [](const Screenshot& s) {
        return s.at(kRailX, rail_item_top(7) + 4).near(kActiveItem) && s.at(kRailX, rail_item_top(0) + 4).near(kRail);
      },
      10s));
}

TEST_F(WindowE2E, FailurePanelWhenTheDatabaseCannotBeOpenedAndRetryAfterTheCauseIsGone) {
  fs::create_directory(tmp_ / "kestrune.db");  // a folder where the database file belongs
  start_app();
  auto is_red_button = [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  ASSERT_TRUE(wait_for_screen(
      [&](const Screenshot& s) { return s.at(10, 10).near(kFailureBackground) && s.centre_of(is_red_button); }, 30s))
      << out() << err();
  EXPECT_GT(last_->distinct_colours(), 20u);
  EXPECT_NE(err().find("❌ Database resource initialization failed: failed to connect to SQLite database\n"),
            std::string::npos)
      << err();
  const auto button = last_->centre_of(is_red_button);
  ASSERT_TRUE(button);

  fs::remove(tmp_ / "kestrune.db");
  click(button->first, button->second);
  EXPECT_TRUE(wait_for_screen(shows_frame, 40s)) << out() << err();
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "kestrune.db"));

  kill(app_, SIGTERM);  // the same way out as the close button
  auto status = wait_exit(app_, 20s);
  exited_ = status.has_value();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(WindowE2E, TheBarMovesTheWindowAndTheCloseButtonEndsTheProcessAndItsHelpers) {
  start_app();
  ASSERT_TRUE(wait_for_screen(shows_frame, 40s)) << out() << err();
  ASSERT_EQ(window_position(), std::make_pair(0, 0));

  // A press on a window button does not move the window (nor, released elsewhere, click it).
  press_move_release(23, 20, 223, 220);
  EXPECT_EQ(window_position(), std::make_pair(0, 0));
  EXPECT_TRUE(wait_exit(app_, 500ms) == std::nullopt);

  // A press on the empty part of the bar does.
  press_move_release(600, 20, 700, 120);
  auto moved = window_position();
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, std::make_pair(100, 100));

  auto helpers = children_of(app_);
  EXPECT_GE(helpers.size(), 1u) << "no WebKit processes found";
  click(moved->first + 23, moved->second + 20);  // the red button
  auto status = wait_exit(app_, 20s);
  exited_ = status.has_value();
  ASSERT_TRUE(status) << "the process did not end after the close button";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(wait_until(
      [&] {
        for (pid_t p : helpers) {
          if (!process_gone(p)) return false;
        }
        return true;
      },
      5s))
      << "WebKit processes outlived the window";
  // Nothing of the web view was written outside the working folder.
  EXPECT_TRUE(fs::is_empty(tmp_ / "home")) << "files under HOME";
}

}  // namespace
}  // namespace kestrune
