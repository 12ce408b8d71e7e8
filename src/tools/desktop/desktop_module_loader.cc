/*
 * Puts three forwarding slots in place and opens the desktop module when one of them is first
 * called. Each slot hands a copy of the database to a coroutine, which gets the module's own table
 * of slots from opened_layer and awaits the matching one. The three share that table, so whichever
 * runs first pays for the loading.
 */
#include "tools/desktop/desktop_module.h"

#include "platform/module.h"

#include <memory>
#include <mutex>

namespace kestrune::tools {
namespace {

namespace asio = boost::asio;

// The module's slots, made once for the first database asked with.
Result<std::shared_ptr<const DesktopTools>> opened_layer(const db::Database& db) {
  static std::mutex mu;
  static std::shared_ptr<const DesktopTools> layer;
  // Held while the module loads too: of two first calls at once, one builds the table and the
  // other waits, then takes it.
  std::lock_guard lock(mu);
  if (layer) return layer;
  auto entry = platform::module_function<DesktopEntry>(kDesktopModule, kDesktopEntry);
  // A failure is not kept: layer stays null, so the next call tries to open the module again.
  if (!entry) return entry.error();
  auto made = std::make_shared<DesktopTools>();
  (*entry)(&db, made.get());
  layer = std::move(made);
  return layer;
}

// Parameters are taken by value so that the coroutine's frame owns them after the slot has
// returned.
asio::awaitable<ToolResult> os_tool_call(db::Database db, Json args, DesktopCall call) {
  auto layer = opened_layer(db);
  if (!layer) co_return ToolRuntimeError::execution_failed("os_tool", layer.error().message());
  co_return co_await (*layer)->os_tool(std::move(args), std::move(call));
}

asio::awaitable<ToolResult> vision_call(db::Database db, Json args, DesktopCall call) {
  auto layer = opened_layer(db);
  if (!layer) co_return ToolRuntimeError::execution_failed("vision_analysis", layer.error().message());
  co_return co_await (*layer)->vision_analysis(std::move(args), std::move(call));
}

// Without the layer nothing can say the action is allowed: it is refused.
asio::awaitable<std::optional<ToolRuntimeError>> gate_call(db::Database db, std::string tool, std::string action,
                                                           Json details, DesktopCall call) {
  auto layer = opened_layer(db);
  if (!layer) co_return ToolRuntimeError::execution_failed(tool, layer.error().message());
  co_return co_await (*layer)->check_action(std::move(tool), std::move(action), std::move(details), std::move(call));
}

}  // namespace

void install_desktop_layer_on_first_use(const db::Database& db) {
  DesktopTools tools;
  tools.os_tool = [db](Json args, DesktopCall call) { return os_tool_call(db, std::move(args), std::move(call)); };
  tools.vision_analysis = [db](Json args, DesktopCall call) {
    return vision_call(db, std::move(args), std::move(call));
  };
  tools.check_action = [db](std::string tool, std::string action, Json details, DesktopCall call) {
    return gate_call(db, std::move(tool), std::move(action), std::move(details), std::move(call));
  };
  install_desktop_tools(std::move(tools));
}

}  // namespace kestrune::tools
