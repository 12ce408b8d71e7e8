// Model names for the workshop screens, from the model server that the
// GlobalState's client talks to. Both calls may wait on that server, so they
// run on the blocking pool and never on the UI thread.
#pragma once

#include "state/global_state.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <string>
#include <vector>

namespace kestrune::screens {

// The installed models (the lister's fallback list when the server is away).
ui::Task<std::vector<std::string>> list_model_names(state::GlobalState global);
// Writes the installed models into `names`; an empty answer keeps what the
// signal shows.
ui::Task<void> fill_model_names(state::GlobalState global, ui::Signal<std::vector<std::string>> names);
// resolve_model for "default_chat_model" with backend::kFallbackModel.
ui::Task<std::string> resolve_default_chat_model(state::GlobalState global);

}  // namespace kestrune::screens
