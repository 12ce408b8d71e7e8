#include "platform/clipboard.h"

#include "core/text.h"
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune::platform {

namespace {

using namespace std::chrono_literals;

constexpr auto kClipboardTimeout = 5s;

// ---- no window: the xclip program ----

Status need_display() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Error("No clipboard is available: no X display (DISPLAY is not set).");
  return ok();
}

bool is_empty_selection(const std::string& stderr_text) {
  return stderr_text.find("not available") != std::string::npos;
}

Result<std::string> xclip_read() {
  if (auto d = need_display(); !d) return d.error();
  ProcessSpec spec;
  spec.argv = {"xclip", "-selection", "clipboard", "-out", "-target", "UTF8_STRING"};
  spec.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kClipboardTimeout);
  auto run = run_process(spec);
  if (!run) return run.error();
  if (run->timed_out) return Error("The clipboard did not answer in time.");
  if (run->succeeded()) return utf8_lossy(run->stdout_bytes);
  std::string err = trim(utf8_lossy(run->stderr_bytes));
  if (is_empty_selection(err)) return std::string();
  return Error(err.empty() ? "xclip failed" : err);
}

// A private file for the text: xclip reads it, then serves the text from a
// background copy of itself that holds no pipe of ours.
Result<std::filesystem::path> write_private_file(const std::string& text) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-clip-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Error(std::string("cannot create a temporary file: ") + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(pattern.c_str());
      return Error("cannot write a temporary file");
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return std::filesystem::path(pattern);
}

Status xclip_write(const std::string& text) {
  if (auto d = need_display(); !d) return d;
  auto file = write_private_file(text);
  if (!file) return file.error();
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  } remove{*file};
  std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-in", file->string()};
  if (auto s = spawn_detached(argv); !s) return s;
  // xclip reports nothing once it is in the background: the text is there
  // when the clipboard gives it back.
  auto deadline = std::chrono::steady_clock::now() + kClipboardTimeout;
  std::string last_error;
  while (std::chrono::steady_clock::now() < deadline) {
    auto back = xclip_read();
    if (back && *back == text) return ok();
    if (!back) last_error = back.error().message();
    std::this_thread::sleep_for(20ms);
  }
  return Error(last_error.empty() ? "The clipboard did not take the text." : last_error);
}

// Set once by the window before its first page, read by tool calls on any thread.
std::atomic<const ClipboardRoad*> window_road{nullptr};

}  // namespace

void install_window_clipboard(const ClipboardRoad& road) { window_road.store(&road); }

Result<std::string> read_clipboard_text() {
  const ClipboardRoad* road = window_road.load();
  return road && road->active() ? road->read() : xclip_read();
}

Status write_clipboard_text(const std::string& text) {
  const ClipboardRoad* road = window_road.load();
  return road && road->active() ? road->write(text) : xclip_write(text);
}

}  // namespace kestrune::platform
