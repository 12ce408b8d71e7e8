// The settings screen's loaders beside the common settings reads and writes:
// the model list (the fixed fallback names when the server does not answer)
// and the runtime health probe.
#pragma once

#include "backend/models.h"
#include "backend/runtime_health.h"
#include "db/database.h"
#include "screens/status_parts/settings_io.h"
#include "state/global_state.h"
#include "ui/async.h"

#include <string>
#include <vector>

namespace kestrune::screens::settings {

// The installed-model list of the global state's model server.
backend::ModelLister& settings_model_lister(const state::GlobalState& global);

ui::Task<std::vector<std::string>> load_settings_models(backend::ModelLister* lister);
ui::Task<backend::RuntimeHealthReport> load_runtime_health(db::Database db, backend::ModelLister* lister);

}  // namespace kestrune::screens::settings
