// The window-mode clipboard: GTK runs in this process, so the text goes
// through GTK's main loop, whichever thread asks.
#include "platform/clipboard_gtk.h"
#include "platform/clipboard.h"

#include "fixtures/virtual_display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace kestrune::platform {
namespace {

TEST(ClipboardGtk, WorkerThreadsGoThroughTheMainLoop) {
  testing::VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb is not available";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  install_gtk_clipboard();

  std::atomic<bool> done{false};
  Status written;
  Result<std::string> read = std::string();
  std::thread worker([&] {
    written = write_clipboard_text("from a worker: ünïcode");
    read = read_clipboard_text();
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  worker.join();
  ASSERT_TRUE(written) << written.error().message();
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, "from a worker: ünïcode");
}

}  // namespace
}  // namespace kestrune::platform
