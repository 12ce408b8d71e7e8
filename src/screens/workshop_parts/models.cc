/*
 * Fetches the installed model names and resolves the default chat model for the workshop screens.
 * Each request picks a lister from the global state's client, then hands the blocking call to
 * offload and awaits it. The hook starts with a placeholder entry, which a non-empty answer
 * replaces.
 */
#include "screens/workshop_parts/models.h"

#include "backend/models.h"
#include "backend/setting_keys.h"
#include "core/offload.h"
#include "engine/model_choice.h"
#include "llm/client.h"
#include "screens/workshop_parts/parts.h"
#include "ui/hooks.h"

namespace kestrune::screens {
namespace {

// Without a client the default lister serves. The jobs below keep a pointer to the result, so the
// lister must outlive them.
backend::ModelLister& lister_of(const state::GlobalState& global) {
  if (!global.llm_client) return backend::default_model_lister();
  return engine::model_lister_for(global.llm_client->base_url());
}

// Writes the installed models into `names`; an empty answer keeps what the
// signal shows.
ui::Task<void> fill_model_names(state::GlobalState global, ui::Signal<std::vector<std::string>> names) {
  auto listed = co_await list_model_names(std::move(global));
  if (!listed.empty()) names.set(std::move(listed));
}

}  // namespace

ui::Task<std::vector<std::string>> list_model_names(state::GlobalState global) {
  backend::ModelLister* lister = &lister_of(global);
  // The job ignores its flag argument, so a listing that has begun is not cut short here.
  auto job = [lister](const std::atomic<bool>&) { return lister->list(); };
  co_return co_await offload(std::move(job));
}

ui::Signal<std::vector<std::string>> use_model_names() {
  const auto global = state::use_global_state();
  const auto names =
      ui::use_signal<std::vector<std::string>>([] { return std::vector<std::string>{std::string(kLoadingModels)}; });
  // The state is peeked, so a later change to it does not ask again.
  ui::use_future([global, names] { return fill_model_names(global.peek(), names); });
  return names;
}

ui::Task<std::string> resolve_default_chat_model(state::GlobalState global) {
  backend::ModelLister* lister = &lister_of(global);
  // The job gets its own database handle and the lister, not the whole global state.
  db::Database database = global.database;
  auto job = [lister, database](const std::atomic<bool>&) {
    return backend::resolve_model(database, backend::setting::kDefaultChatModel, backend::kFallbackModel, std::nullopt,
                                  *lister);
  };
  co_return co_await offload(std::move(job));
}

}  // namespace kestrune::screens
