/*
 * Chooses the runner for tools: the one set in the options if there is one, else one that reads
 * the time-out from the database and then awaits the tool runtime.
 */
#include "engine/tool_runner.h"

#include "db/async.h"
#include "engine/engine_services.h"
#include "tools/runtime/execute_tool.h"

namespace kestrune::engine {

namespace {

// The tool runtime, bounded by the tool time-out of the settings as it is
// when the tool starts.
boost::asio::awaitable<tools::ToolResult> run_with_runtime(db::Database db, std::string domain,
                                                           backend::ToolRecord tool, nlohmann::ordered_json input) {
  auto reading = db::run(db, [](db::Connection& c) { return tools::tool_timeout_ms_setting(c); });
  tools::ToolContext context;
  context.timeout_ms = co_await std::move(reading);
  context.domain = std::move(domain);
  auto running = tools::execute_tool(std::move(tool), std::move(input), std::move(context));
  co_return co_await std::move(running);
}

}  // namespace

ToolRunner EngineServices::tools(std::string domain) const {
  if (options.tool_runner) return options.tool_runner;
  // The runner keeps its own copies of db and domain and passes them on by value, so a started run
  // holds no reference to these captures. They are copied, not moved, because a runner can be
  // called again.
  return [db = db, domain = std::move(domain)](backend::ToolRecord tool, nlohmann::ordered_json input) {
    return run_with_runtime(db, domain, std::move(tool), std::move(input));
  };
}

}  // namespace kestrune::engine
