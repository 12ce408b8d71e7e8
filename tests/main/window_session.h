// A private X screen (Xvfb, display number chosen by the server) with the
// program started in it as a user would, for the end-to-end tests and the
// window benchmark: screenshots of the screen, XTest input through xdotool,
// the program's processes and their memory. HOME and the XDG folders point
// into the session's folder, so nothing is written anywhere else.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _cairo_surface;

namespace kestrune::testing {

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 800;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
std::string read_file(const std::filesystem::path& p);
double monotonic_ms();

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o, int tolerance = 6) const;
};
std::ostream& operator<<(std::ostream& os, Rgb c);

class Screenshot {
 public:
  explicit Screenshot(const std::filesystem::path& png);
  ~Screenshot();
  Screenshot(const Screenshot&) = delete;
  Screenshot& operator=(const Screenshot&) = delete;
  bool ok() const;
  int width() const;
  int height() const;
  Rgb at(int x, int y) const;
  std::size_t distinct_colours() const;
  // The centre of the pixels matching `pred`, if any.
  std::optional<std::pair<int, int>> centre_of(const std::function<bool(Rgb)>& pred) const;

 private:
  _cairo_surface* surface_;
};

class WindowSession {
 public:
  // Starts Xvfb; `folder` holds the program's working folder, HOME and the logs.
  explicit WindowSession(std::filesystem::path folder);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  bool has_display() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path home() const { return folder_ / "home"; }

  // Starts the program (no argument) in the folder; returns the monotonic
  // time in ms just before it was started.
  double start_app(const std::vector<std::string>& extra_env = {});
  // The same for another program (a reference to measure the app against).
  double start_program(const std::string& program, const std::vector<std::string>& extra_env = {});
  pid_t app() const { return app_; }
  std::string out() const;
  std::string err() const;
  // The exit status, once the program has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  void kill_app(int signal);

  // Another copy of the program in the same folder, run to its end within
  // `limit` (killed after it): its exit status, if it ended, and its
  // standard error.
  struct Ended {
    std::optional<int> status;
    std::string err;
  };
  Ended run_another_app(std::chrono::milliseconds limit) const;

  int run_tool(const std::vector<std::string>& argv) const;
  std::unique_ptr<Screenshot> screenshot(const std::string& name = "shot.png") const;
  // Screenshots until `pred` holds; `last` keeps the final one.
  bool wait_for_screen(const std::function<bool(const Screenshot&)>& pred, std::chrono::milliseconds limit,
                       std::unique_ptr<Screenshot>& last) const;
  void click(int x, int y) const;
  void press_move_release(int x, int y, int to_x, int to_y) const;
  std::optional<std::pair<int, int>> window_position() const;
  std::optional<std::pair<int, int>> window_size() const;

  // The program and the processes it started (the WebKit helpers).
  std::vector<pid_t> processes() const;
  // Sum of their proportional set sizes, in KiB.
  long pss_kib() const;

 private:
  std::vector<std::string> environment() const;

  std::filesystem::path folder_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t app_ = -1;
  bool app_ended_ = true;
};

bool process_gone(pid_t pid);

}  // namespace kestrune::testing
