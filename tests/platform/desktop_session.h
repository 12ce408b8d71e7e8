// A private desktop for the X11 tests: an Xvfb server on a free display number
// with its own session bus (AT-SPI starts on it by bus activation), set up
// for this test process and torn down after it. Test windows are small GTK
// programs whose standard output reports what happens to them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrune::testing {

class DesktopSession {
 public:
  // Started once per process; skip the test when it is not available.
  static DesktopSession& get();
  bool available() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  ~DesktopSession();

 private:
  DesktopSession();
  std::string error_;
  std::string display_;
  std::string runtime_dir_;
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
};

class TestWindow {
 public:
  explicit TestWindow(const std::string& title);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  pid_t pid() const { return pid_; }
  const std::string& title() const { return title_; }
  // Waits for an output line that begins with prefix; returns it, or "" on time-out.
  std::string wait_for(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The X window id of this window (0 when not found).
  unsigned long x_window() const;

 private:
  std::string title_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
};

}  // namespace kestrune::testing
