// The WebKitGTK host of the user interface: one undecorated GTK window holding
// the web view, which loads the boot page from the app:// scheme (files of the
// assets folder only). It is the UI runtime's transport: patches and scripts
// from the app executor are handed to the GTK main loop and reach the page in
// the order they were sent; page messages come back through `on_message`.
//
// Only the top frame of our own page can talk to the host: the bridge carries
// a per-run secret that a user script gives to that frame alone. The view
// never navigates away from the boot page; http(s) links open in the system
// browser. Web data is ephemeral (nothing is written under $HOME).
//
// Create, show and destroy it on the GTK main thread (after gtk_init); the
// Transport and WindowControls calls may come from any thread.
#pragma once

#include "platform/window_controls.h"
#include "ui/host_services.h"
#include "ui/runtime.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::window {

// The name that WebKit's helper processes (page, network) start with.
inline constexpr std::string_view kHelperProcessPrefix = "WebKit";

// Settings the page process takes from the environment it inherits; call it
// before any thread starts (it sets environment variables) and before the
// first web view. A variable the user set already is kept.
void prepare_page_process_environment();

struct WebViewOptions {
  std::filesystem::path assets_dir;
  std::string title = "Kestrune";
  // The first size; a smaller screen cuts it to its work area (window/window_size.h).
  int width = 1280;
  int height = 800;
  // Test ids the page's typing probe reports on; empty: the probe is off.
  std::vector<std::string> probe_ids;
  // A page message (JSON text), on the main thread.
  std::function<void(std::string)> on_message;
  // The answer to an eval_value request, on the main thread.
  std::function<void(uint64_t, ui::EvalResult)> on_eval_answer;
  // The window is gone (closed by the user, the page or a signal).
  std::function<void()> on_closed;
  // The page process died and the boot page was loaded again: the runtime
  // must render everything anew.
  std::function<void()> on_page_reloaded;
};

class WebViewHost final : public ui::Transport,
                          public platform::WindowControls,
                          public ui::FileDialogs,
                          public ui::FrameHost {
 public:
  explicit WebViewHost(WebViewOptions options);
  ~WebViewHost() override;
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Shows the window (the boot page starts loading when the host is made).
  void show();

  // Opens an http(s) URL in the system's browser (GIO, no shell).
  void open_external(const std::string& url);

  // ui::Transport
  void send_patches(const std::string& batch) override;
  void eval(const std::string& js) override;
  void eval_value(uint64_t request, const std::string& js) override;

  // WindowControls
  void begin_drag(int button) override;
  void minimize() override;
  void toggle_maximize() override;
  void close() override;

  // ui::FileDialogs: native dialogs, modal to the window; `done` runs on the main thread.
  void choose_open(const ui::OpenFilesRequest& request,
                   std::function<void(std::vector<std::filesystem::path>)> done) override;
  void choose_save(const ui::SaveFileRequest& request,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;

  // ui::FrameHost: held in memory until its one load (any thread).
  std::optional<std::string> publish_frame(std::string document) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrune::window
