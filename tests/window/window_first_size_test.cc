// The window opened on a screen smaller than its default size, with no
// window manager to place it (a private 1024x700 Xvfb): the page's viewport
// is the screen, nothing runs past its edge.
#include "window/webview_gtk.h"

#include "fixtures/temp_dir.h"
#include "fixtures/virtual_display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrune::window {
namespace {

using namespace std::chrono_literals;

// Drives the default GLib main context by hand until the condition holds or the limit passes. The
// condition is tested before the clock, so one that already holds succeeds whatever the limit.
// Iterations do not block, which keeps the deadline checked when no events arrive, and the 2 ms
// sleep avoids a busy loop.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

TEST(WindowFirstSize, OnASmallerScreenTheWindowFitsTheScreen) {
  testing::VirtualDisplay display("1024x700x24");
  if (display.name().empty()) GTEST_SKIP() << "no Xvfb";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // DISPLAY has to be set before this call, since GTK opens its display here. The check variant
  // returns false on failure, which lets the test skip.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display for the web view";
  testing::TempDir home, assets;
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  assets.write("index.html", "<!doctype html><html><body style=\"margin:0\"><p id=\"p\">boot</p></body></html>");

  // Declared before the host because the callback holds a reference to it; locals are destroyed in
  // reverse order, so the map outlives the host.
  std::map<uint64_t, ui::EvalResult> answers;
  WebViewOptions o;  // the default size, larger than this screen
  o.assets_dir = assets.path();
  o.on_eval_answer = [&](uint64_t request, ui::EvalResult r) { answers[request] = std::move(r); };
  // If the default already fitted the screen, the viewport check below would prove nothing. The
  // sizes are read here because the options are moved into the host next.
  ASSERT_GT(o.width, 1024);
  ASSERT_GT(o.height, 700);
  auto host = std::make_unique<WebViewHost>(std::move(o));
  host->show();

  uint64_t request = 0;
  std::string seen;
  // Each attempt uses a new request number, so a late answer to an earlier one lands under its own
  // key. Until the paragraph exists the script returns an empty string and the loop asks again.
  // The inner wait can carry the last attempt up to about 2 s past the outer limit.
  const bool fits = pump_until(
      [&] {
        host->eval_value(++request, "return document.getElementById('p') ? innerWidth + 'x' + innerHeight : '';");
        if (!pump_until([&] { return answers.count(request) > 0; }, 2s)) return false;
        seen = answers[request].value;
        return seen == "1024x700";
      },
      20s);
  EXPECT_TRUE(fits) << "the page's viewport is " << seen;

  GList* windows = gtk_window_list_toplevels();
  ASSERT_NE(windows, nullptr);
  // Starting at -1 makes the checks for 0 fail if the position is never written.
  int x = -1, y = -1;
  gtk_window_get_position(GTK_WINDOW(windows->data), &x, &y);
  // Frees only the list cells; the windows still belong to GTK.
  g_list_free(windows);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  host.reset();
  // Lets events queued by the teardown run while the virtual display, declared first and so
  // destroyed last, still exists.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace kestrune::window
