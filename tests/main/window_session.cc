/*
 * Runs a program on a private X display and lets a test watch and drive it. The constructor
 * prepares the folders and starts Xvfb; a start method then forks the program with its output
 * going to files in the session's folder, and external tools take the screenshots and send the
 * input. Waiting is done by polling through wait_until. The session tracks one program at a time
 * in app_, and app_ended_ records that its exit status was collected, after which the pid is no
 * longer signalled. The destructor ends the program before its display.
 */
#include "main/window_session.h"

#include <cairo.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

namespace kestrune::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// fork + exec with a given environment, working folder and output files.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
            const fs::path& out, const fs::path& err) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // An empty cwd keeps the caller's folder. The child leaves through _exit, so the test's own exit
  // handlers do not run a second time; 126 stands for a failed setup and 127 for a failed exec.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  // O_TRUNC means that the files hold the output of the latest start only.
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = open("/dev/null", O_RDONLY);
  if (o < 0 || e < 0 || in < 0) _exit(126);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  std::vector<char*> a, v;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) v.push_back(const_cast<char*>(s.c_str()));
  v.push_back(nullptr);
  // execve does not search PATH, so argv[0] has to be a path.
  execve(a[0], a.data(), v.data());
  _exit(127);
}

// The name in parentheses may itself contain spaces and parentheses, so the fields are counted
// from the last one: "42 (a) b) S 7" leaves "S 7", and the parent is 7. Text without a
// parenthesis, as from a process that has just gone, gives -1.
pid_t parent_of(const std::string& stat) {
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

}  // namespace

// The condition is tested once more after the limit, so it runs at least once even with a limit of
// zero. A slow condition can overrun the limit, since it is not interrupted.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double monotonic_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool Rgb::near(Rgb o, int tolerance) const {
  return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
}
std::ostream& operator<<(std::ostream& os, Rgb c) { return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

// On failure cairo returns a surface in an error state, not null, so ok() has to be asked before
// any pixel is read.
Screenshot::Screenshot(const fs::path& png) : surface_(cairo_image_surface_create_from_png(png.c_str())) {}
Screenshot::~Screenshot() { cairo_surface_destroy(surface_); }
bool Screenshot::ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && width() > 0; }
int Screenshot::width() const { return cairo_image_surface_get_width(surface_); }
int Screenshot::height() const { return cairo_image_surface_get_height(surface_); }

// The coordinates are not checked and must lie inside the image. Rows are stride bytes apart,
// which may exceed width times 4. A pixel 0x00F1F5F9 gives red 241, green 245 and blue 249.
Rgb Screenshot::at(int x, int y) const {
  auto* data = cairo_image_surface_get_data(surface_);
  auto stride = cairo_image_surface_get_stride(surface_);
  uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  return Rgb{static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff), static_cast<int>(px & 0xff)};
}

// Samples every second pixel of every second row, a quarter of the image, so a colour found only
// in between is not counted.
std::size_t Screenshot::distinct_colours() const {
  std::set<uint32_t> seen;
  for (int y = 0; y < height(); y += 2) {
    for (int x = 0; x < width(); x += 2) {
      auto c = at(x, y);
      seen.insert(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b));
    }
  }
  return seen.size();
}

// The mean position of the matching pixels, rounded down. With two separate areas it falls between
// them, so the predicate should fit one compact shape.
std::optional<std::pair<int, int>> Screenshot::centre_of(const std::function<bool(Rgb)>& pred) const {
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < height(); ++y) {
    for (int x = 0; x < width(); ++x) {
      if (!pred(at(x, y))) continue;
      sx += x;
      sy += y;
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

WindowSession::WindowSession(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(home());
  fs::create_directories(folder_ / "run");
  // The runtime directory is expected to be accessible to its owner only.
  fs::permissions(folder_ / "run", fs::perms::owner_all);
  int fds[2];
  if (pipe(fds) != 0) return;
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
    // With -displayfd the server picks a free display number and writes it to the inherited pipe,
    // so sessions running side by side do not collide.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without this the parent would hold a write end itself, and the read loop would never see the
  // end of the pipe if Xvfb died before writing.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // The line "99" becomes ":99". No number leaves display_ empty.
  if (!number.empty()) display_ = ":" + number;
}

WindowSession::~WindowSession() {
  // Once the exit status is collected the system may reuse the pid, so an ended program must not
  // be signalled.
  if (app_ > 0 && !app_ended_) {
    kill(app_, SIGKILL);
    waitpid(app_, nullptr, 0);
  }
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
}

// Built from nothing except PATH, so the user's settings do not leak in and the program's files
// stay under the session's folder.
std::vector<std::string> WindowSession::environment() const {
  const auto h = home().string();
  std::vector<std::string> env = {
      "DISPLAY=" + display_,
      "HOME=" + h,
      "XDG_CACHE_HOME=" + h + "/.cache",
      "XDG_CONFIG_HOME=" + h + "/.config",
      "XDG_DATA_HOME=" + h + "/.local/share",
      "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
      "MESA_SHADER_CACHE_DISABLE=true",
      "SPDLOG_LEVEL=debug",
      "NO_AT_BRIDGE=1",
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

double WindowSession::start_app(const std::vector<std::string>& extra_env) {
  return start_program(KESTRUNE_EXECUTABLE, extra_env);
}

// Returns the clock reading taken just before the fork, to be compared with monotonic_ms. A
// previous program should have been waited for, because app_ is overwritten.
double WindowSession::start_program(const std::string& program, const std::vector<std::string>& extra_env) {
  // The caller's variables first: the first of two with one name is the one read.
  auto env = extra_env;
  const auto base = environment();
  env.insert(env.end(), base.begin(), base.end());
  const double t = monotonic_ms();
  app_ = spawn({program}, env, folder_, folder_ / "out.txt", folder_ / "err.txt");
  // A failed fork counts as ended, which keeps the other methods from signalling or waiting for
  // pid -1.
  app_ended_ = app_ <= 0;
  return t;
}

std::string WindowSession::out() const { return read_file(folder_ / "out.txt"); }
std::string WindowSession::err() const { return read_file(folder_ / "err.txt"); }

// Gives the raw wait status, to be read with WIFEXITED and its relatives. Empty means still
// running at the limit, but also never started or already collected: a status is handed out once.
std::optional<int> WindowSession::wait_exit(std::chrono::milliseconds limit) {
  std::optional<int> status;
  if (app_ <= 0 || app_ended_) return status;
  wait_until(
      [&] {
        int st = 0;
        if (waitpid(app_, &st, WNOHANG) == app_) status = st;
        return status.has_value();
      },
      limit);
  if (status) app_ended_ = true;
  return status;
}

void WindowSession::kill_app(int signal) {
  if (app_ > 0 && !app_ended_) kill(app_, signal);
}

// Uses its own output files and leaves app_ alone, so the session's program and its output stay
// untouched.
WindowSession::Ended WindowSession::run_another_app(std::chrono::milliseconds limit) const {
  const pid_t pid =
      spawn({KESTRUNE_EXECUTABLE}, environment(), folder_, folder_ / "another-out.txt", folder_ / "another-err.txt");
  Ended ended;
  wait_until(
      [&] {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) ended.status = st;
        return ended.status.has_value();
      },
      limit);
  // Too late: the process is ended and reaped, and the empty status tells the caller so.
  if (!ended.status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ended.err = read_file(folder_ / "another-err.txt");
  return ended;
}

// Waits without a limit. Each call overwrites tool-out.txt, so a caller that needs the output
// reads it before the next tool runs. A tool ended by a signal gives -1.
int WindowSession::run_tool(const std::vector<std::string>& argv) const {
  pid_t pid = spawn(argv, environment(), {}, folder_ / "tool-out.txt", folder_ / "tool-err.txt");
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<Screenshot> WindowSession::screenshot(const std::string& name) const {
  auto path = folder_ / name;
  run_tool({"/usr/bin/import", "-window", "root", path.string()});
  return std::make_unique<Screenshot>(path);
}

// The predicate sees only images that loaded, so it may read pixels at once. The latest screenshot
// stays in last, also after a timeout, for the test to examine.
bool WindowSession::wait_for_screen(const std::function<bool(const Screenshot&)>& pred, std::chrono::milliseconds limit,
                                    std::unique_ptr<Screenshot>& last) const {
  return wait_until(
      [&] {
        last = screenshot();
        return last->ok() && pred(*last);
      },
      limit);
}

void WindowSession::click(int x, int y) const {
  run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// The pauses and the stop halfway make this a drag in steps instead of one jump: from (600, 20) to
// (700, 120) the pointer passes (650, 70).
void WindowSession::press_move_release(int x, int y, int to_x, int to_y) const {
  run_tool({"/usr/bin/xdotool",
            "mousemove",
            std::to_string(x),
            std::to_string(y),
            "mousedown",
            "1",
            "sleep",
            "0.3",
            "mousemove",
            std::to_string((x + to_x) / 2),
            std::to_string((y + to_y) / 2),
            "sleep",
            "0.2",
            "mousemove",
            std::to_string(to_x),
            std::to_string(to_y),
            "sleep",
            "0.3",
            "mouseup",
            "1"});
}

namespace {

// "Position: 0,0" or "Geometry: 1280x800" of `xdotool getwindowgeometry`.
std::optional<std::pair<int, int>> geometry_field(const std::string& text, const char* format) {
  // The key is the format up to and including its first space: "Position: %d,%d" gives "Position:
  // ".
  const std::string key = std::string(format).substr(0, std::string(format).find(' ') + 1);
  auto at = text.find(key);
  int a = 0, b = 0;
  if (at == std::string::npos || std::sscanf(text.c_str() + at, format, &a, &b) != 2) return std::nullopt;
  return std::make_pair(a, b);
}

}  // namespace

std::optional<std::pair<int, int>> WindowSession::window_position() const {
  if (run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Kestrune$", "getwindowgeometry"}) != 0) {
    return std::nullopt;
  }
  return geometry_field(read_file(folder_ / "tool-out.txt"), "Position: %d,%d");
}

std::optional<std::pair<int, int>> WindowSession::window_size() const {
  if (run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Kestrune$", "getwindowgeometry"}) != 0) {
    return std::nullopt;
  }
  return geometry_field(read_file(folder_ / "tool-out.txt"), "Geometry: %dx%d");
}

// The program itself and its direct children; grandchildren are not listed. Take the list while
// the program runs, since its children get another parent once it has ended.
std::vector<pid_t> WindowSession::processes() const {
  std::vector<pid_t> out;
  if (app_ <= 0) return out;
  out.push_back(app_);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(read_file(entry.path() / "stat")) == app_) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// Pss divides each shared page among the processes that map it, so the sum does not count shared
// memory several times. A process that has gone adds nothing.
long WindowSession::pss_kib() const {
  long total = 0;
  for (pid_t p : processes()) {
    std::istringstream in(read_file("/proc/" + std::to_string(p) + "/smaps_rollup"));
    std::string line;
    while (std::getline(in, line)) {
      long kib = 0;
      if (std::sscanf(line.c_str(), "Pss: %ld kB", &kib) == 1) total += kib;
    }
  }
  return total;
}

// A zombie, state Z after the name, counts as gone: it has ended and only waits for its parent to
// collect the status.
bool process_gone(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace kestrune::testing
