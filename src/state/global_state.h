// GlobalState: the two long-lived shared objects of the desktop app, the
// database handle and the model-server client, in one signal that
// StateProvider creates on its first render and provides to everything below
// it. Screens read it with use_global_state (fatal without a provider).
#pragma once

#include "db/database.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <functional>
#include <memory>

namespace kestrune::llm {
class Client;  // the model-server client (src/llm)
}

namespace kestrune::state {

struct GlobalState {
  db::Database database;
  std::shared_ptr<llm::Client> llm_client;
};

struct StateProviderProps {
  ui::Element children;
  db::Database database;
  // Builds the model-server client once (create_llm_client in the app).
  std::function<std::shared_ptr<llm::Client>()> make_llm_client;

  StateProviderProps clone() const { return {children.clone(), database, make_llm_client}; }
  // Props holding children never compare equal: the provider renders with its parent.
  friend bool operator==(const StateProviderProps&, const StateProviderProps&) { return false; }
};

// Renders exactly its children, below the provided GlobalState signal.
ui::Element StateProvider(const StateProviderProps& props);

ui::Signal<GlobalState> use_global_state();

}  // namespace kestrune::state
