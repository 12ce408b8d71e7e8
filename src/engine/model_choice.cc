/*
 * Picks the model name for an engine call from a setting, its fallback, a preferred name and the
 * server's installed models. `resolve_engine_model` uses the query's `ModelChoices` if they are
 * there, and otherwise hands the lookup to `offload`. Listers are shared across the process, one
 * per server address.
 */
#include "engine/model_choice.h"

#include "backend/models.h"
#include "backend/settings.h"
#include "core/offload.h"

#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace kestrune::engine {

// Entries are never erased, so the returned reference stays valid after the lock is released.
backend::ModelLister& model_lister_for(const std::string& base_url) {
  if (base_url == backend::kDefaultModelServer) return backend::default_model_lister();
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<backend::ModelLister>> listers;
  // Covers lookup and creation together, so two threads that ask for a new address get the same
  // lister.
  std::lock_guard lock(mu);
  auto& slot = listers[base_url];
  if (!slot) slot = std::make_unique<backend::ModelLister>(base_url);
  return *slot;
}

// A lister given in the options takes precedence over the shared one for the client's address.
backend::ModelLister& EngineServices::model_lister() const {
  return options.models ? *options.models : model_lister_for(client.base_url());
}

std::map<std::string, std::string, std::less<>> read_model_settings(db::Connection& conn) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& s : kEngineModelSettings) {
    out.emplace(std::string(s.key), backend::get_setting_or(conn, s.key, s.fallback));
  }
  return out;
}

boost::asio::awaitable<std::vector<std::string>> installed_models(const EngineServices& services) {
  // A fresh cached list needs no trip to the blocking pool.
  if (auto fresh = services.model_lister().cached()) co_return std::move(*fresh);
  // Captures `services` by reference, so it must outlive the wait for this job.
  auto job = [&services](const std::atomic<bool>&) { return services.model_lister().list(); };
  auto listing = offload(std::move(job));
  co_return co_await std::move(listing);
}

// `model_setting` indexes the table by enum value, so kVision (2) must be row 2. A row out of
// order stops the build here instead of choosing another model's setting.
static_assert([] {
  for (size_t i = 0; i < std::size(kEngineModelSettings); ++i) {
    if (static_cast<size_t>(kEngineModelSettings[i].model) != i) return false;
  }
  return true;
}());

boost::asio::awaitable<std::string> resolve_engine_model(const EngineServices& services, EngineModel model,
                                                         std::optional<std::string> preferred) {
  const ModelSetting& setting = model_setting(model);
  std::string key(setting.key);
  std::string fallback(setting.fallback);
  if (services.model_choices) {
    const auto& choices = *services.model_choices;
    auto configured = choices.configured.find(key);
    // A view into the map or of the local `fallback`; both outlive the call below.
    const std::string_view value =
        configured == choices.configured.end() ? std::string_view(fallback) : std::string_view(configured->second);
    co_return backend::choose_model(choices.installed, value, fallback, preferred);
  }
  // The job owns its strings. Moving them is fine because the branch above has already returned.
  auto job = [&services, key = std::move(key), fallback = std::move(fallback),
              preferred = std::move(preferred)](const std::atomic<bool>&) {
    return backend::resolve_model(services.db, key, fallback, preferred, services.model_lister());
  };
  // Named locals: g++ 12 destroys temporaries of a co_await expression twice.
  auto choice = offload(std::move(job));
  co_return co_await std::move(choice);
}

}  // namespace kestrune::engine
