#include "main/desktop.h"

#include "app/app.h"
#include "core/checked.h"
#include "core/stall_watch.h"
#include "llm/client.h"
#include "main/logging.h"
#include "platform/clipboard_gtk.h"
#include "platform/helper_processes.h"
#include "platform/window_lock.h"
#include "startup/app_init.h"
#include "tools/desktop/desktop_wiring.h"
#include "ui/runtime.h"
#include "window/asset_path.h"
#include "window/webview_gtk.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrune::app {
namespace {

// The window's close button, as a signal: SIGTERM and SIGINT close the window
// the same way, so the process still ends normally.
gboolean on_stop_signal(gpointer data) {
  static_cast<window::WebViewHost*>(data)->close();
  return G_SOURCE_CONTINUE;
}

app::ShellServices shell_services(std::shared_ptr<platform::WindowControls> window) {
  app::ShellServices s;
  s.init_database = []() -> Result<db::Database> {
    auto opened = db::init_database(db::app_init_options());
    // The desktop tools reach the screens' engine runs through the tool runtime.
    if (opened) tools::install_desktop_layer(*opened);
    return opened;
  };
  s.make_llm_client = [] { return std::make_shared<llm::Client>(); };
  s.window = std::move(window);
  return s;
}

// The app executor survives what escapes a handler: component faults are
// caught by the UI runtime itself; anything else (a posted job of our own that
// threw) is logged here and the executor goes on with its next handler.
void run_executor(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      spdlog::error("app executor: a handler failed: {}", e.what());
    } catch (...) {
      spdlog::error("app executor: a handler failed");
    }
  }
}

std::vector<std::string> split_ids(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view id = list.substr(0, comma);
    if (!id.empty()) out.emplace_back(id);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// A second window on the same folder would show its own copy of the
// conversations and interleave its writes with the first one's: it says so
// and ends, before it opens the database.
void hold_the_folder() {
  auto lock = platform::hold_window_lock(platform::window_lock_path(db::app_init_options().database_file));
  if (!lock) {
    // Nowhere to keep the lock (a read-only folder): the database start-up reports what is wrong.
    std::fprintf(stderr, "%s\n", lock.error().to_string().c_str());
    return;
  }
  if (lock->held) return;
  const std::string who = lock->other_pid ? fmt::format(" (process {})", *lock->other_pid) : std::string();
  std::fprintf(stderr, "Kestrune is already open on this folder.%s\n", who.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

[[noreturn]] void end_process() {
  // Whatever helper the view did not take down goes with the process.
  platform::end_helpers_named(window::kHelperProcessPrefix);
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(0);
}

void run_window() {
  platform::install_helper_crash_handler();
  window::prepare_page_process_environment();  // no thread runs yet
  gtk_init(nullptr, nullptr);
  platform::install_gtk_clipboard();
  g_set_prgname("kestrune");
  g_set_application_name("Kestrune");

  auto assets = window::assets_dir_beside_executable();
  if (!std::filesystem::exists(assets / window::kBootPage)) {
    spdlog::critical("the web-view assets are missing: {} has no {}", assets.string(), window::kBootPage);
    return;
  }

  // Never destroyed: blocking work still on the pool when the window closes
  // may post its completion late; the process then ends with _Exit.
  auto& io = *new boost::asio::io_context;
  auto work = boost::asio::make_work_guard(io);
  std::unique_ptr<ui::Runtime> runtime;  // lives on the executor thread
  std::thread executor([&io] { run_executor(io); });
  // Checked builds name every executor step that blocks it for over 20 ms.
  std::unique_ptr<StallWatch> stall_watch;
  if constexpr (kChecked) {
    stall_watch = std::make_unique<StallWatch>(io, std::chrono::milliseconds(20), [](std::chrono::milliseconds d) {
      spdlog::warn("ui: executor busy {} ms", d.count());
    });
  }

  std::shared_ptr<window::WebViewHost> host;
  auto mount = [&runtime, &host] { runtime->mount(ui::component(app::Shell, app::ShellProps{shell_services(host)})); };

  window::WebViewOptions options;
  options.assets_dir = assets;
  // The typing benchmark names the fields whose boxes and keys it reads.
  if (const char* ids = std::getenv("KESTRUNE_PAGE_PROBE")) options.probe_ids = split_ids(ids);
  options.on_message = [&io, &runtime](std::string message) {
    boost::asio::post(io, [&runtime, message = std::move(message)] {
      if (runtime) runtime->receive(message);
    });
  };
  options.on_eval_answer = [&io, &runtime](uint64_t request, ui::EvalResult result) {
    boost::asio::post(io, [&runtime, request, result = std::move(result)]() mutable {
      if (runtime) runtime->resolve_eval(request, std::move(result));
    });
  };
  options.on_closed = [] { gtk_main_quit(); };
  options.on_page_reloaded = [&io, &runtime, &mount] {
    boost::asio::post(io, [&runtime, &mount] {
      if (!runtime) return;
      runtime->unmount();
      mount();
    });
  };
  host = std::make_shared<window::WebViewHost>(std::move(options));

  // The runtime belongs to the executor's thread (its current-runtime is per thread).
  std::promise<void> mounted;
  boost::asio::post(io, [&] {
    runtime = std::make_unique<ui::Runtime>(io, *host);
    runtime->set_external_link_handler([host = host.get()](std::string url) { host->open_external(url); });
    runtime->set_file_dialogs(host.get());
    runtime->set_frame_host(host.get());
    mount();
    mounted.set_value();
  });
  mounted.get_future().wait();

  guint term = g_unix_signal_add(SIGTERM, on_stop_signal, host.get());
  guint intr = g_unix_signal_add(SIGINT, on_stop_signal, host.get());
  host->show();
  gtk_main();
  g_source_remove(term);
  g_source_remove(intr);

  // Unmount on the executor (tasks are cancelled, handles released), then stop it.
  boost::asio::post(io, [&runtime] {
    runtime->unmount();
    runtime.reset();
  });
  work.reset();
  boost::asio::post(io, [&io] { io.stop(); });
  executor.join();
  stall_watch.reset();
  host.reset();
}

}  // namespace

void run_desktop() {
  hold_the_folder();
  install_log_filter();
  run_window();
  end_process();
}

}  // namespace kestrune::app
