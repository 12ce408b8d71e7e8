/*
 * Carries clipboard reads and writes from whichever thread asks to the GTK main loop and blocks
 * for the answer. install_gtk_clipboard registers the functions in kGtkRoad; gtk_read and
 * gtk_write wrap their GTK calls in on_gtk_main, which brings the result back through a promise or
 * gives an error after five seconds.
 */
#include "platform/clipboard_gtk.h"

#include "platform/clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

namespace kestrune::platform {

namespace {

using namespace std::chrono_literals;

constexpr auto kClipboardTimeout = 5s;

bool gtk_running_here() { return gdk_display_get_default() != nullptr; }

// Runs f on GTK's main context and waits for it; the job outlives a wait
// that gives up.
template <class T, class F>
Result<T> on_gtk_main(F f) {
  struct Job {
    F f;
    std::promise<Result<T>> done;
  };
  // The callback owns this heap-held reference and frees it once run. If the caller gives up
  // first, the job and its promise still exist when GTK gets to them.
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
  // text is captured by copy because the job may run after gtk_write has timed out and returned.
  auto r = on_gtk_main<bool>([text]() -> Result<bool> {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);  // hands the text to a clipboard manager, if one runs
    return true;
  });
  if (!r) return r.error();
  return ok();
}
const ClipboardRoad kGtkRoad{gtk_running_here, gtk_read, gtk_write};

}  // namespace

void install_gtk_clipboard() { install_window_clipboard(kGtkRoad); }

}  // namespace kestrune::platform
