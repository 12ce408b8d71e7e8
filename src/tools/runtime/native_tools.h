// The native tool dispatcher: the twelve tools built into the program, found
// by their exact name whatever the tool row's language. A name that is none
// of them answers "not native" (no value), and execute_tool goes on to the
// row's language.
#pragma once

#include "tools/common/operator_wait.h"
#include "tools/common/tool_args.h"
#include "tools/common/tool_result.h"
#include "tools/web/web_tools.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools {

// What a tool run may depend on besides its arguments.
struct ToolContext {
  // Bounds one tool run, child processes included ("tool_timeout_ms").
  // Time spent waiting for the operator does not count against it.
  uint64_t timeout_ms = 45000;
  WebToolsConfig web;
  std::string domain;  // the plan step's domain, for the desktop tools
  // Made by execute_tool when absent.
  std::shared_ptr<OperatorWait> operator_wait;
};

bool is_native_tool_name(std::string_view name);

boost::asio::awaitable<std::optional<ToolResult>> run_native_tool(std::string name, Json args, ToolContext context);

// The clipboard tools on their own (errors under their tool names); the
// context's domain and operator wait go to the computer-control gate.
boost::asio::awaitable<ToolResult> run_clipboard_read(ToolContext context);
boost::asio::awaitable<ToolResult> run_clipboard_write(Json args, ToolContext context);
boost::asio::awaitable<ToolResult> run_app_launcher(Json args, ToolContext context);
boost::asio::awaitable<ToolResult> run_document_writer(Json args);

}  // namespace kestrune::tools
