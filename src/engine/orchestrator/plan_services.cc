/*
 * Resolves a model name on a worker for callers that hold a PlanServices.
 */
#include "engine/orchestrator/plan_services.h"

#include "core/offload.h"

namespace kestrune::engine {

boost::asio::awaitable<std::string> resolve_model_async(const PlanServices& services, std::string key,
                                                        std::string fallback, std::optional<std::string> preferred) {
  backend::ModelLister* lister = services.models ? services.models : &backend::default_model_lister();
  // The job copies the database handle and the lister pointer, so it does not read `services`
  // while it runs; the lister itself must outlive it.
  auto resolve = offload([db = services.db, key = std::move(key), fallback = std::move(fallback),
                          preferred = std::move(preferred), lister](const std::atomic<bool>&) {
    return backend::resolve_model(db, key, fallback, preferred, *lister);
  });
  co_return co_await std::move(resolve);
}

}  // namespace kestrune::engine
