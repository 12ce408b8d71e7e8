// The native file dialog in a real GTK session (a private Xvfb, no desktop
// portal, so GTK's own dialog): it opens modal to the window, Escape cancels
// it, and a chosen file comes back as its path.
#include "window/file_dialog_gtk.h"

#include "fixtures/virtual_display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune::window {
namespace {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

GtkWindow* find_toplevel(const char* title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    auto* win = GTK_WINDOW(w->data);
    const char* t = gtk_window_get_title(win);
    if (t && std::string(t) == title && gtk_widget_get_mapped(GTK_WIDGET(win))) found = win;
  }
  g_list_free(all);
  return found;
}

class FileDialogGtk : public ::testing::Test {
 protected:
  // GTK connects to one display per process: the server lives for the suite.
  static void SetUpTestSuite() {
    display_ = std::make_unique<testing::VirtualDisplay>();
    if (display_->name().empty()) return;
    home_ = std::filesystem::temp_directory_path() / ("kestrune-dialog-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    // The chooser keeps recent files and settings: in a folder of ours, in memory.
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    // The server stops when the process ends (display_ is a static):
    // GTK keeps its connection to the last.
  }
  void SetUp() override {
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(gtk_ready_);
    parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(parent_, "Kestrune");
    gtk_widget_show_all(GTK_WIDGET(parent_));
  }
  void TearDown() override {
    if (parent_) gtk_widget_destroy(GTK_WIDGET(parent_));
    pump_until([] { return true; });
  }
  static inline std::unique_ptr<testing::VirtualDisplay> display_;
  static inline std::filesystem::path home_;
  static inline bool gtk_ready_ = false;
  GtkWindow* parent_ = nullptr;
};

TEST_F(FileDialogGtk, OpensModalToTheWindowAndEscapeCancelsIt) {
  bool answered = false;
  std::vector<std::filesystem::path> got{"not yet"};
  ui::OpenFilesRequest request;
  request.title = "Attach a file";
  request.filters = {{"Text", {"*.txt"}}};
  show_open_dialog(parent_, request, [&](std::vector<std::filesystem::path> paths) {
    answered = true;
    got = std::move(paths);
  });
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_toplevel("Attach a file")) != nullptr; }));
  EXPECT_EQ(gtk_window_get_transient_for(dialog), parent_);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_FALSE(answered);

  // A real key press (XTest) to the focused dialog, as a user's would be.
  gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(dialog)), GDK_CURRENT_TIME);
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(dialog); }));
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(pump_until([&] { return answered; }));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(pump_until([] { return find_toplevel("Attach a file") == nullptr; }));
}

TEST_F(FileDialogGtk, AChosenFileComesBackAsItsPath) {
  auto folder = std::filesystem::temp_directory_path() / ("kestrune-dialog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "hello";
  bool answered = false;
  std::vector<std::filesystem::path> got;
  ui::OpenFilesRequest request;
  request.title = "Pick notes";
  show_open_dialog(parent_, request, [&](std::vector<std::filesystem::path> paths) {
    answered = true;
    got = std::move(paths);
  });
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_toplevel("Pick notes")) != nullptr; }));
  ASSERT_TRUE(GTK_IS_FILE_CHOOSER(dialog) && GTK_IS_DIALOG(dialog));
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), (folder / "notes.txt").c_str());
  ASSERT_TRUE(pump_until([&] {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool ok = name != nullptr;
    g_free(name);
    return ok;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answered; }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], folder / "notes.txt");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrune::window
