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
// The installed models for a screen's model choices: kLoadingModels (parts.h)
// alone until the first answer, then the answer (an empty one keeps the list
// shown). Asked once, when the calling component first renders.
ui::Signal<std::vector<std::string>> use_model_names();
// resolve_model for "default_chat_model" with backend::kFallbackModel.
ui::Task<std::string> resolve_default_chat_model(state::GlobalState global);

}  // namespace kestrune::screens
