// The seam between the tool runtime and the desktop layer. The desktop tools
// (os_tool, vision_analysis) and the computer-control gate live with the
// desktop automation code, which needs the database; it installs them here
// once at start-up, before any tool runs. An empty tool slot answers
// NativeNotImplemented for its tool; without a gate the launcher and the
// clipboard tools run ungated.
//
// A slot is called once per tool call and must own what it needs across its
// awaits (write it as a coroutine that holds its context by value).
#pragma once

#include "tools/common/operator_wait.h"
#include "tools/common/tool_args.h"
#include "tools/common/tool_error.h"
#include "tools/common/tool_result.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::tools {

// What a desktop slot knows of its call besides the arguments.
struct DesktopCall {
  std::string domain;  // the plan step's domain, recorded with an action staged for approval
  // Marked while the action waits for the operator: that time is not the tool's.
  std::shared_ptr<OperatorWait> operator_wait;
};

struct DesktopTools {
  // The body of os_tool, given the call's arguments as they came.
  std::function<boost::asio::awaitable<ToolResult>(Json args, DesktopCall call)> os_tool;
  // The body of vision_analysis, given the call's arguments as they came.
  std::function<boost::asio::awaitable<ToolResult>(Json args, DesktopCall call)> vision_analysis;
  // Asked before app_launcher ("launch", with "app"), clipboard_read ("read")
  // and clipboard_write ("write", with "text") touch the desktop; an error
  // refuses the call and becomes the tool's answer.
  std::function<boost::asio::awaitable<std::optional<ToolRuntimeError>>(std::string tool, std::string action,
                                                                        Json details, DesktopCall call)>
      check_action;
};

void install_desktop_tools(DesktopTools tools);
const DesktopTools& desktop_tools();

}  // namespace kestrune::tools
