// The desktop tools: `os_tool` (one desktop action per call, from a structured
// call or a free-text request) and `vision_analysis` (desktop snapshot plus a
// screenshot), and the screenshot routine they share. Every call passes the
// computer-control gate before it touches the desktop; a refusal is the
// tool's error.
#pragma once

#include "db/database.h"
#include "tools/common/tool_error.h"
#include "tools/common/tool_result.h"
#include "tools/desktop/computer_gate.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace kestrune::tools {

struct DesktopContext {
  const db::Database* db = nullptr;   // the gate's settings; without it every action is refused
  std::filesystem::path runtime_dir;  // screenshots go to its "artifacts" folder; empty: platform::runtime_dir_path()
  std::filesystem::path working_dir;  // the file search's first root; empty: the process's working folder
  std::filesystem::path home_dir;     // where Desktop, Documents ... are; empty: $HOME
  std::string domain;                 // recorded with a pending approval
  GateOptions gate;
};

boost::asio::awaitable<ToolResult> run_os_tool(const nlohmann::ordered_json& args, const DesktopContext& ctx);
boost::asio::awaitable<ToolResult> run_vision_analysis(const nlohmann::ordered_json& args, const DesktopContext& ctx);
// Captures the screen to "desktop-<UTC stamp>.png" in the runtime artifacts
// folder and returns the capture's JSON text.
boost::asio::awaitable<ToolResult> prepare_artifacts_dir(const std::string& tool_name, const DesktopContext& ctx);

// How a desktop script's result becomes a tool result: its trimmed output on
// success; otherwise ExecutionFailed with stderr, stdout, or both joined by a
// line feed.
ToolResult script_result(int exit_code, std::string_view out, std::string_view err, const std::string& tool);

}  // namespace kestrune::tools
