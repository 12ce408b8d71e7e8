/*
 * Turns the desktop tools and their gate into three closures that share one database handle, and
 * hands them to the tool runtime. A call through a closure starts a coroutine that owns its
 * handle, arguments and call data until it finishes. Two of them run a tool over a context; the
 * third builds a gate request and passes the check to offload.
 */
#include "tools/desktop/desktop_wiring.h"

#include "core/offload.h"
#include "core/unicode_text.h"
#include "tools/desktop/computer_gate.h"
#include "tools/desktop/desktop_tools.h"
#include "tools/runtime/desktop_seam.h"

#include <fmt/format.h>

namespace kestrune::tools {

namespace asio = boost::asio;

namespace {

// The call's context over the handle that the calling frame holds.
DesktopContext context_for(const db::Database& db, DesktopCall call) {
  DesktopContext ctx;
  // Only the address is kept, so the handle must outlive the context; the callers take `db` by
  // value to have it in their own coroutine frame.
  ctx.db = &db;
  ctx.domain = std::move(call.domain);
  ctx.gate.operator_wait = std::move(call.operator_wait);
  return ctx;
}

// Each call holds its own handle and context for as long as it runs.
asio::awaitable<ToolResult> os_tool_call(db::Database db, Json args, DesktopCall call) {
  const DesktopContext ctx = context_for(db, std::move(call));
  co_return co_await run_os_tool(args, ctx);
}

asio::awaitable<ToolResult> vision_call(db::Database db, Json args, DesktopCall call) {
  const DesktopContext ctx = context_for(db, std::move(call));
  co_return co_await run_vision_analysis(args, ctx);
}

}  // namespace

DesktopActionRequest gate_request(const std::string& tool, const std::string& action, const Json& details) {
  DesktopActionRequest r;
  r.tool = tool;
  r.action = action;
  if (tool == "app_launcher") {
    std::string app = details.value("app", "");
    r.summary = staged_action_text("launch this program or command", app);
    r.surfaces.push_back(GateSurface{app, "", url_host_of(app)});
  } else if (tool == "clipboard_read") {
    r.summary = "read the clipboard";
    r.observing = true;
  } else {
    // Any tool name other than the two tested above ends here and is described as a clipboard
    // write. A missing "text" reads as an empty string.
    const std::string text = details.value("text", "");
    r.summary = staged_action_text(fmt::format("write {} characters to the clipboard", char_count(text)), text);
  }
  return r;
}

namespace {

asio::awaitable<std::optional<ToolRuntimeError>> gate_call(db::Database db, std::string tool, std::string action,
                                                           Json details, DesktopCall call) {
  DesktopActionRequest request = gate_request(tool, action, details);
  request.domain = std::move(call.domain);
  GateOptions options;
  options.operator_wait = std::move(call.operator_wait);
  // The job owns all that it uses, so it holds no reference into this coroutine's frame.
  auto job = [db = std::move(db), request = std::move(request), options = std::move(options)](
                 const std::atomic<bool>& cancel) { return check_desktop_action(db, request, cancel, options); };
  co_return co_await offload(std::move(job));
}

}  // namespace

DesktopTools desktop_layer(const db::Database& db) {
  DesktopTools tools;
  // The closure is a plain function that copies `db` into the coroutine's parameters. Were it a
  // coroutine itself, it would reach `db` through the closure object, which might be gone before
  // the call ends.
  tools.os_tool = [db](Json args, DesktopCall call) { return os_tool_call(db, std::move(args), std::move(call)); };
  tools.vision_analysis = [db](Json args, DesktopCall call) {
    return vision_call(db, std::move(args), std::move(call));
  };
  tools.check_action = [db](std::string tool, std::string action, Json details, DesktopCall call) {
    return gate_call(db, std::move(tool), std::move(action), std::move(details), std::move(call));
  };
  return tools;
}

void install_desktop_layer(const db::Database& db) { install_desktop_tools(desktop_layer(db)); }

}  // namespace kestrune::tools
