/*
 * Creates the shared state inside a signal, publishes that signal as context, and lets descendants
 * fetch the same signal.
 */
#include "state/global_state.h"

#include "ui/hooks.h"

namespace kestrune::state {

ui::Element StateProvider(const StateProviderProps& props) {
  auto state = ui::use_signal<GlobalState>([&] {
    // Without a factory the client stays null, so readers must check it.
    std::shared_ptr<llm::Client> client = props.make_llm_client ? props.make_llm_client() : nullptr;
    return GlobalState{props.database, std::move(client)};
  });
  ui::provide_context(state);
  return props.children.clone();
}

ui::Signal<GlobalState> use_global_state() { return ui::use_context<ui::Signal<GlobalState>>(); }

}  // namespace kestrune::state
