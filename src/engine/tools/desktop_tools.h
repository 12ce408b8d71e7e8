// The seam between the tool runtime and the desktop layer. The desktop tools
// (os_tool, vision_analysis) and the screen capture behind
// prepare_artifacts_dir live with the desktop automation code; it installs
// them here once at start-up, before any tool runs. A slot left empty answers
// NativeNotImplemented for its tool.
#pragma once

#include "engine/tools/tool_args.h"
#include "engine/tools/tool_result.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>

namespace kestrune::tools {

struct DesktopTools {
  // The body of os_tool, given the call's arguments as they came.
  std::function<boost::asio::awaitable<ToolResult>(Json args)> os_tool;
  // The body of vision_analysis, given the call's arguments as they came.
  std::function<boost::asio::awaitable<ToolResult>(Json args)> vision_analysis;
  // Saves the whole virtual screen as PNG at `file` and answers the capture's
  // JSON text; errors are ExecutionFailed under `tool_name`.
  std::function<boost::asio::awaitable<ToolResult>(std::filesystem::path file, std::string tool_name)> capture_screen;
};

void install_desktop_tools(DesktopTools tools);
const DesktopTools& desktop_tools();

// Captures a screenshot into the runtime folder's "artifacts" folder as
// "desktop-<UTC %Y%m%d-%H%M%S-%3f>.png" and answers the capture's JSON text.
boost::asio::awaitable<ToolResult> prepare_artifacts_dir(std::string tool_name);

}  // namespace kestrune::tools
