/*
 * Starts a virtual X server and a session bus as child processes, points this process's
 * environment at them, and opens test windows that report through a pipe. The order matters: the
 * display number read from Xvfb goes into DISPLAY before the bus starts, so the bus and the
 * services it activates inherit it, and the bus address is exported last. A failed step stores its
 * reason in error_ and ends the set-up, which makes available() false.
 */
#include "desktop_session.h"

#include "platform/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kestrune::testing {

namespace {

// Spawns argv in its own process group, its stdout to out_fd (or inherited).
// The child is killed when this test process dies, however it dies.
pid_t spawn(const std::vector<std::string>& argv, int out_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) {
    // Parent and child both set the group, so it exists whichever of them runs first and a later
    // kill(-pid) finds it.
    if (pid > 0) setpgid(pid, pid);
    return pid;
  }
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after the prctl call; a changed parent id
  // shows that it died before.
  if (getppid() != parent) _exit(127);
  const int null_in = open("/dev/null", O_RDONLY);
  const int null_out = open("/dev/null", O_WRONLY);
  dup2(null_in, 0);
  if (out_fd >= 0) dup2(out_fd, 1);
  dup2(null_out, 2);
  execvp(args[0], args.data());
  _exit(127);
}

// Reads one byte at a time so that whatever follows the newline stays in the pipe for the next
// call. On time-out or end of file it returns what it has so far, possibly "".
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// Gives the group leader about a second (50 waits of 20 ms) to end after SIGTERM, then kills and
// reaps it. The pid is reset to -1, so a repeated call, or one for a child that never started,
// does nothing.
void stop_group(pid_t& pid) {
  if (pid <= 0) return;
  const pid_t group = pid;
  kill(-group, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Bus-activated helpers share the group; make sure none outlives the test.
  kill(-group, SIGKILL);
  pid = -1;
}

}  // namespace

DesktopSession& DesktopSession::get() {
  static DesktopSession session;
  return session;
}

DesktopSession::DesktopSession() {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) {
    error_ = "pipe failed";
    return;
  }
  // -displayfd makes Xvfb pick a free display number and write it to us.
  xvfb_ = spawn(
      {"Xvfb", "-displayfd", std::to_string(pipe_fd[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
      -1);
  // With our copy of the write end closed, an Xvfb that exits early ends the read at once instead
  // of after 15 seconds.
  close(pipe_fd[1]);
  if (xvfb_ < 0) {
    close(pipe_fd[0]);
    error_ = "Xvfb is not installed";
    return;
  }
  const std::string number = read_line(pipe_fd[0], std::chrono::seconds(15));
  close(pipe_fd[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number;

  char tmpl[] = "/tmp/kestrune-desktop-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return;
  }
  runtime_dir_ = tmpl;
  chmod(tmpl, 0700);
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "0", 1);
  // An inherited address would lead the toolkits to the accessibility bus of the user's real
  // desktop.
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("WAYLAND_DISPLAY");

  int bus_pipe[2];
  if (pipe(bus_pipe) != 0) {
    error_ = "pipe failed";
    return;
  }
  bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, bus_pipe[1]);
  close(bus_pipe[1]);
  const std::string address = bus_ > 0 ? read_line(bus_pipe[0], std::chrono::seconds(10)) : "";
  close(bus_pipe[0]);
  if (address.empty()) {
    error_ = "dbus-daemon did not start";
    return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

DesktopSession::~DesktopSession() {
  stop_group(bus_);
  stop_group(xvfb_);
  if (!runtime_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(runtime_dir_, ec);
  }
}

TestWindow::TestWindow(const std::string& title) : title_(title) {
  int p[2];
  // After a failed pipe both pid_ and out_fd_ stay -1, which the destructor skips; kill(-1) would
  // signal every process this user may signal.
  if (pipe(p) != 0) return;
  pid_ = spawn({KESTRUNE_TEST_WINDOW, title}, p[1]);
  close(p[1]);
  out_fd_ = p[0];
  wait_for("ready", std::chrono::seconds(10));
  // Give the window time to join the accessibility bus.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TestWindow::~TestWindow() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

// Lines that do not match are dropped, so waits must follow the order of the output: waiting for
// the second of two reports loses the first.
std::string TestWindow::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::string line = read_line(out_fd_, left);
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

unsigned long TestWindow::x_window() const {
  auto d = platform::XDisplay::open();
  if (!d) return 0;
  for (const auto& w : platform::top_level_windows(*d)) {
    // The title is compared too, since one process can own several top-level windows.
    if (w.pid == pid_ && w.title == title_) return w.id;
  }
  return 0;
}

}  // namespace kestrune::testing
