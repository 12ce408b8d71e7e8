/*
 * Gathers the health report one awaited step at a time: model server, settings, Python, protoc.
 * Blocking calls go through offload and the settings through db::run, so the coroutine itself does
 * not block on them. The installed flags are worked out at the end, because they need both the
 * model list and the settings.
 */
#include "backend/runtime_health.h"

#include "backend/setting_keys.h"
#include "backend/settings.h"
#include "core/offload.h"
#include "core/text.h"
#include "db/async.h"
#include "platform/python_env.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>

namespace kestrune::backend {

namespace {

// Compares whole names, tag included: "llama3" does not match "llama3:latest".
bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The database handle is copied into the coroutine, but the lister is held by reference and must
// outlive it.
boost::asio::awaitable<RuntimeHealthReport> probe_runtime_health(db::Database db, ModelLister& lister) {
  RuntimeHealthReport report;
  ModelLister* models = &lister;
  auto ask = [models](const std::atomic<bool>&) { return models->list_checked(); };

  auto first = co_await offload(ask);
  if (first) report.installed_models = std::move(*first);
  if (!report.installed_models.empty()) {
    report.ollama_reachable = true;
  } else {
    // Tells a server without models from one that does not answer. Names in this second answer are
    // not stored.
    auto second = co_await offload(ask);
    report.ollama_reachable = second.has_value();
  }

  auto read_models = [](db::Connection& c) {
    // Both settings are read in one database call.
    return std::pair(get_setting_or(c, setting::kDefaultChatModel, kFallbackModel),
                     get_setting_or(c, setting::kTitleGeneratorModel, kFallbackModel));
  };
  auto [default_model, utility_model] = co_await db::run(db, read_models);
  report.default_model = std::move(default_model);
  report.utility_model = std::move(utility_model);

  auto python = [](const std::atomic<bool>&) { return platform::find_python(); };
  if (auto command = co_await offload(python)) report.python_command = join(*command, " ");
  auto protoc = [](const std::atomic<bool>&) { return platform::find_protoc(); };
  report.protoc_path = co_await offload(protoc);
  report.runtime_dir = platform::runtime_dir_path().string();

  report.default_model_installed = listed(report.installed_models, report.default_model);
  report.utility_model_installed = listed(report.installed_models, report.utility_model);
  report.endpoint = lister.base_url();
  report.native_tools_active = true;
  co_return report;
}

}  // namespace kestrune::backend
