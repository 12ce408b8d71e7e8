/*
 * Finds the installed-model lister that belongs to a server's base URL and resolves model names
 * against it on a worker, so the awaiting coroutine does not block.
 */
#include "engine/orchestrator/model_choice.h"

#include "backend/models.h"
#include "core/offload.h"

#include <map>
#include <memory>
#include <mutex>

namespace kestrune::engine {

backend::ModelLister& model_lister_for(const std::string& base_url) {
  if (base_url == backend::kDefaultModelServer) return backend::default_model_lister();
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<backend::ModelLister>> listers;
  std::lock_guard lock(mu);
  // The map owns each lister through a pointer and never erases one, so a returned reference stays
  // valid after the lock is released and while other servers are added.
  auto& slot = listers[base_url];
  if (!slot) slot = std::make_unique<backend::ModelLister>(base_url);
  return *slot;
}

backend::ModelLister& EngineServices::models() const {
  return options.models ? *options.models : model_lister_for(client.base_url());
}

boost::asio::awaitable<std::string> resolve_engine_model(const EngineServices& services, std::string key,
                                                         std::string fallback, std::optional<std::string> preferred) {
  // The strings move into the job, but `services` is held by reference and must outlive the await.
  auto job = [&services, key = std::move(key), fallback = std::move(fallback),
              preferred = std::move(preferred)](const std::atomic<bool>&) {
    return backend::resolve_model(services.db, key, fallback, preferred, services.models());
  };
  // Named locals: g++ 12 destroys temporaries of a co_await expression twice.
  auto choice = offload(std::move(job));
  co_return co_await std::move(choice);
}

}  // namespace kestrune::engine
