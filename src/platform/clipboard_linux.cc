#include "platform/clipboard.h"

#include "core/text.h"
#include "platform/process.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune::platform {

namespace {

using namespace std::chrono_literals;

constexpr auto kClipboardTimeout = 5s;

// ---- window mode: GTK owns the main loop of this process ----

bool gtk_running_here() { return gdk_display_get_default() != nullptr; }

// Runs f on GTK's main context and waits for it; the job outlives a wait
// that gives up.
template <class T, class F>
Result<T> on_gtk_main(F f) {
  struct Job {
    F f;
    std::promise<Result<T>> done;
  };
  auto* job = new std::shared_ptr<Job>(std::make_shared<Job>(Job{std::move(f), {}}));
  auto future = (*job)->done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::shared_ptr<Job>> owned(static_cast<std::shared_ptr<Job>*>(data));
        (*owned)->done.set_value((*owned)->f());
        return G_SOURCE_REMOVE;
      },
      job);
  if (future.wait_for(kClipboardTimeout) != std::future_status::ready) {
    return Error("The clipboard did not answer in time.");
  }
  return future.get();
}

Result<std::string> gtk_read() {
  return on_gtk_main<std::string>([]() -> Result<std::string> {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = text ? text : "";
    g_free(text);
    return out;
  });
}

Status gtk_write(const std::string& text) {
  auto r = on_gtk_main<bool>([text]() -> Result<bool> {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);  // hands the text to a clipboard manager, if one runs
    return true;
  });
  if (!r) return r.error();
  return ok();
}

// ---- no window: the xclip program ----

Status need_display() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Error("No clipboard is available: no X display (DISPLAY is not set).");
  return ok();
}

bool is_empty_selection(const std::string& stderr_text) { return stderr_text.find("not available") != std::string::npos; }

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

}  // namespace

Result<std::string> read_clipboard_text() { return gtk_running_here() ? gtk_read() : xclip_read(); }

Status write_clipboard_text(const std::string& text) {
  return gtk_running_here() ? gtk_write(text) : xclip_write(text);
}

}  // namespace kestrune::platform
