/*
 * Holds the one set of desktop hooks and uses the capture hook to take a time-stamped screenshot.
 * The folders are made before the hook is looked at, so a folder failure is reported even where no
 * capture is installed.
 */
#include "engine/tools/desktop_tools.h"

#include "engine/tools/python_env.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

namespace kestrune::tools {

namespace {

// A function-local static is built at first use, so installing works whatever the order in which
// other globals are built.
DesktopTools& slots() {
  static DesktopTools tools;
  return tools;
}

std::string utc_stamp() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fmt::format("{:%Y%m%d-%H%M%S}-{:03d}", fmt::gmtime(std::chrono::system_clock::to_time_t(now)), ms);
}

}  // namespace

void install_desktop_tools(DesktopTools tools) { slots() = std::move(tools); }

const DesktopTools& desktop_tools() { return slots(); }

boost::asio::awaitable<ToolResult> prepare_artifacts_dir(std::string tool_name) {
  const std::string stamp = utc_stamp();
  const auto runtime = runtime_dir_path();
  const auto folder = runtime / "artifacts";
  std::error_code ec;
  // The runtime folder is private to the user, as staging makes it.
  if (std::filesystem::create_directories(runtime, ec)) {
    // create_directories answers true only when it made the folder, so the permissions of an
    // existing one are left alone. A failure here also ends the call, through ec.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
  }
  if (!ec) std::filesystem::create_directories(folder, ec);
  if (ec) {
    co_return ToolRuntimeError::execution_failed(
        tool_name, fmt::format("Failed to prepare runtime artifacts directory: {}", ec.message()));
  }
  const auto& capture = desktop_tools().capture_screen;
  if (!capture) co_return ToolRuntimeError::native_not_implemented(tool_name);
  co_return co_await capture(folder / fmt::format("desktop-{}.png", stamp), std::move(tool_name));
}

}  // namespace kestrune::tools
