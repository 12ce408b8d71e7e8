/*
 * Picks the model lister that fits the current client and wraps the settings page's two slow loads
 * as tasks.
 */
#include "screens/settings/operations.h"

#include "core/offload.h"
#include "engine/model_choice.h"
#include "llm/client.h"

namespace kestrune::screens::settings {

// Without a client there is no base URL to ask, so the default lister stands in.
backend::ModelLister& settings_model_lister(const state::GlobalState& global) {
  if (!global.llm_client) return backend::default_model_lister();
  return engine::model_lister_for(global.llm_client->base_url());
}

// The lister is borrowed and must outlive the task.
ui::Task<std::vector<std::string>> load_settings_models(backend::ModelLister* lister) {
  // The flag handed to the job is not read, so a listing that has begun runs to its end.
  auto list = [lister](const std::atomic<bool>&) { return lister->list(); };
  co_return co_await offload(list);
}

ui::Task<backend::RuntimeHealthReport> load_runtime_health(db::Database db, backend::ModelLister* lister) {
  co_return co_await backend::probe_runtime_health(std::move(db), *lister);
}

}  // namespace kestrune::screens::settings
