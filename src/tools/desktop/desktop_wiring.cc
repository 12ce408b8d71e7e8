#include "tools/desktop/desktop_wiring.h"

#include "core/offload.h"
#include "tools/desktop/computer_gate.h"
#include "tools/runtime/desktop_seam.h"
#include "tools/desktop/desktop_tools.h"

#include <fmt/format.h>

namespace kestrune::tools {

namespace asio = boost::asio;

namespace {

// Each call holds its own handle and context for as long as it runs.
asio::awaitable<ToolResult> os_tool_call(db::Database db, Json args) {
  DesktopContext ctx;
  ctx.db = &db;
  co_return co_await run_os_tool(args, ctx);
}

asio::awaitable<ToolResult> vision_call(db::Database db, Json args) {
  DesktopContext ctx;
  ctx.db = &db;
  co_return co_await run_vision_analysis(args, ctx);
}

DesktopActionRequest gate_request(const std::string& tool, const std::string& action, const Json& details) {
  DesktopActionRequest r;
  r.tool = tool;
  r.action = action;
  if (tool == "app_launcher") {
    std::string app = details.value("app", "");
    r.summary = fmt::format("launch '{}'", app);
    r.surfaces.push_back(GateSurface{app, "", url_host_of(app)});
  } else if (tool == "clipboard_read") {
    r.summary = "read the clipboard";
    r.observing = true;
  } else {
    r.summary = fmt::format("write {} characters to the clipboard", details.value("text", "").size());
  }
  return r;
}

asio::awaitable<std::optional<ToolRuntimeError>> gate_call(db::Database db, std::string tool, std::string action,
                                                           Json details) {
  DesktopActionRequest request = gate_request(tool, action, details);
  auto job = [db = std::move(db), request = std::move(request)](const std::atomic<bool>& cancel) {
    return check_desktop_action(db, request, cancel);
  };
  co_return co_await offload(std::move(job));
}

}  // namespace

DesktopTools desktop_layer(const db::Database& db) {
  DesktopTools tools;
  tools.os_tool = [db](Json args) { return os_tool_call(db, std::move(args)); };
  tools.vision_analysis = [db](Json args) { return vision_call(db, std::move(args)); };
  tools.check_action = [db](std::string tool, std::string action, Json details) {
    return gate_call(db, std::move(tool), std::move(action), std::move(details));
  };
  return tools;
}

void install_desktop_layer(const db::Database& db) { install_desktop_tools(desktop_layer(db)); }

}  // namespace kestrune::tools
