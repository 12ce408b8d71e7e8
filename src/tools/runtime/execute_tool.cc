#include "tools/runtime/execute_tool.h"

#include "core/offload.h"

#include "backend/settings.h"
#include "tools/charts/charting_tool.h"
#include "tools/python/python_tool.h"
#include "tools/runtime/desktop_seam.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

namespace kestrune::tools {

namespace asio = boost::asio;

namespace {

asio::awaitable<ToolResult> run_desktop_slot(const std::function<asio::awaitable<ToolResult>(Json, DesktopCall)>& slot,
                                             std::string name, Json args, const ToolContext& context) {
  if (!slot) co_return ToolRuntimeError::native_not_implemented(name);
  DesktopCall call{context.domain, context.operator_wait};
  co_return co_await slot(std::move(args), std::move(call));
}

asio::awaitable<ToolResult> dispatch(backend::ToolRecord tool, Json args, ToolContext context) {
  auto native = co_await run_native_tool(tool.name, args, context);
  if (native) co_return std::move(*native);

  if (tool.language == backend::native_tool_language) {
    if (tool.name == "vision_analysis") {
      co_return co_await run_desktop_slot(desktop_tools().vision_analysis, tool.name, std::move(args), context);
    }
    if (tool.name == "charting") {
      // Drawing starts a JavaScript engine (tens of ms): never on the app executor.
      auto job = [name = tool.name, args](const std::atomic<bool>&) { return run_charting_tool(name, args); };
      auto drawn = offload(std::move(job));
      co_return co_await std::move(drawn);
    }
    if (tool.name == "os_tool") {
      co_return co_await run_desktop_slot(desktop_tools().os_tool, tool.name, std::move(args), context);
    }
    co_return ToolRuntimeError::native_not_implemented(tool.name);
  }
  if (tool.language == "python")
    co_return co_await run_python_tool(std::move(tool), std::move(args), context.timeout_ms);
  co_return ToolRuntimeError::unsupported_language(tool.language);
}

// The race below needs results that have an empty state. Both sides of it
// take the partial cancellation of the race (see execute_tool).
asio::awaitable<std::optional<ToolResult>> dispatch_or_none(backend::ToolRecord tool, Json args, ToolContext context) {
  co_await asio::this_coro::reset_cancellation_state(asio::enable_partial_cancellation());
  co_return co_await dispatch(std::move(tool), std::move(args), std::move(context));
}

// Ends when the tool has worked for timeout_ms, not counting the time it
// waited for the operator: while a wait is open the end moves with it.
asio::awaitable<void> time_limit(std::shared_ptr<OperatorWait> wait, uint64_t timeout_ms) {
  co_await asio::this_coro::reset_cancellation_state(asio::enable_partial_cancellation());
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  const int64_t started = OperatorWait::now_ms();
  const auto limit = static_cast<int64_t>(timeout_ms);
  for (;;) {
    const int64_t worked = OperatorWait::now_ms() - started - wait->held_ms();
    if (worked >= limit) co_return;
    timer.expires_after(std::chrono::milliseconds(limit - worked));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<ToolResult> execute_tool(backend::ToolRecord tool, Json args, ToolContext context) {
  const std::string name = tool.name;
  const uint64_t timeout_ms = context.timeout_ms;
  if (!context.operator_wait) context.operator_wait = std::make_shared<OperatorWait>();
  auto wait = context.operator_wait;
  auto ex = co_await asio::this_coro::executor;
  // Both are awaited to the end: the cancelled tool's own result says whether
  // it had already finished its work (a report renamed into place is a report
  // written, not a time-out). So the time-out is a partial cancellation, which
  // does not abandon the tool's coroutine; a Stop from outside is terminal and does.
  auto work =
      asio::co_spawn(ex, dispatch_or_none(std::move(tool), std::move(args), std::move(context)), asio::deferred);
  auto limit = asio::co_spawn(ex, time_limit(std::move(wait), timeout_ms), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(work), std::move(limit));
  auto [order, failure, outcome, limit_failure] = co_await std::move(group).async_wait(
      asio::experimental::wait_for_one(asio::cancellation_type::partial), asio::use_awaitable);
  (void)limit_failure;  // the limit's own end, or its cancellation when the work ended first
  if (order[0] == 0) {
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*outcome);
  }
  if (!failure && outcome && *outcome) co_return std::move(*outcome);
  co_return ToolRuntimeError::timed_out(name, timeout_ms);
}

asio::awaitable<ToolResult> execute_tool(backend::ToolRecord tool, Json args) {
  ToolContext context;
  co_return co_await execute_tool(std::move(tool), std::move(args), std::move(context));
}

uint64_t tool_timeout_ms_setting(db::Connection& conn) {
  int64_t v =
      backend::get_setting_i64(conn, backend::setting::kToolTimeoutMs, static_cast<int64_t>(kDefaultToolTimeoutMs));
  return v > 0 ? static_cast<uint64_t>(v) : kDefaultToolTimeoutMs;
}

}  // namespace kestrune::tools
