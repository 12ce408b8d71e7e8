// The agents workshop page: state, resources and the selection rule. The
// selected agent is an id looked up in the loaded list on every render.
#include "screens/agents/agents.h"

#include "screens/workshop_parts/models.h"
#include "screens/workshop_parts/workshop_frame.h"
#include "ui/hooks.h"

namespace kestrune::screens::agents {
namespace {

// Stands in the right column whenever the chosen id matches no loaded row, which includes the time
// before the first load.
ui::Element no_agent_card() {
  using namespace ui;
  return div(cls("bg-white rounded-3xl border border-slate-200 p-10 flex flex-col items-center gap-3 text-center"),
             test_id("agent-none"), material_icon("smart_toy", 48, "text-slate-300"),
             h3(cls("text-lg font-bold text-slate-700"), "No Agent Selected"),
             p(cls("text-sm text-slate-500 max-w-sm"),
               "Select an agent from the list to manage its model configuration and capabilities."));
}

}  // namespace

ui::Element AgentsWorkshop() {
  using namespace ui;
  const auto global = state::use_global_state();
  const db::Database database = global.peek().database;

  // Id 0 means that no agent is selected. The version loaders test for it and return nothing
  // without asking the database.
  const auto selected_agent_id = use_signal<int64_t>(int64_t{0});
  const auto editor_name = use_signal<std::string>();
  const auto editor_description = use_signal<std::string>();
  const auto editor_domain = use_signal<std::string>();
  const auto editor_model = use_signal<std::string>();
  const auto editor_preamble = use_signal<std::string>();
  const auto model_list = use_model_names();
  const auto selected_version_id = use_signal<int64_t>(int64_t{0});
  const auto fullscreen = use_signal<bool>(false);
  const auto preflight_output = use_signal<std::string>("Run a test to verify agent preamble.");
  const auto preflight_running = use_signal<bool>(false);
  const auto status_text = use_signal<std::string>("Agent workbench ready.");

  const auto agents = use_resource([database] { return load_agents(database); });
  const auto catalog = use_resource([database] { return load_agent_tool_catalog(database); });
  // The first function yields the key and the second loads for it, so the history follows the
  // selected agent.
  const auto versions = use_resource([selected_agent_id] { return selected_agent_id(); },
                                     [database](int64_t id) { return load_agent_versions(database, id); });
  // Both ids form one key, because a version's text is looked up by agent and version together. A
  // change of either asks for the content again.
  struct SnapshotKey {
    int64_t agent = 0;
    int64_t version = 0;
  };
  const auto snapshot = use_resource(
      [selected_agent_id, selected_version_id] {
        return SnapshotKey{selected_agent_id(), selected_version_id()};
      },
      [database](SnapshotKey key) { return load_agent_version_content(database, key.agent, key.version); });

  // Selection effect: every write of the id (a click on the selected card
  // too) reloads the editor from the stored row and forgets the snapshot.
  use_effect([selected_agent_id, agents, editor_name, editor_description, editor_domain, editor_model, editor_preamble,
              selected_version_id] {
    // The effect follows the id, which it reads by calling the signal. The agents are only peeked
    // at, so a reload of the list after a save or a tool change does not overwrite what is being
    // typed.
    const int64_t id = selected_agent_id();
    const auto& rows = agents.peek();
    // With nothing selected, the first agent is chosen. That write runs this effect again with a
    // real id, and the second pass fills the editor.
    if (id == 0) {
      if (rows && !rows->agents.empty()) selected_agent_id.set(rows->agents.front().id);
    } else if (rows) {
      // An id missing from the rows matches nothing and leaves the editor fields as they were.
      for (const auto& a : rows->agents) {
        if (a.id != id) continue;
        editor_name.set(a.name);
        editor_description.set(a.description);
        editor_domain.set(a.domain);
        editor_model.set(a.model);
        editor_preamble.set(a.instructions);
        break;
      }
    }
    // A version id belongs to the agent it was picked for, so it must not survive a switch. At 0
    // the snapshot loader returns no content.
    selected_version_id.set(0);
  });
  // Selection rule on a (re)load: nothing selected and agents there.
  use_effect([agents, selected_agent_id] {
    // The roles are swapped here: the rows are followed and the id is peeked at. The effect above
    // may run before any rows are there and then selects nothing, so this one catches their
    // arrival. An existing selection is kept.
    const auto& rows = agents.value();
    if (rows && !rows->agents.empty() && selected_agent_id.peek() == 0) {
      selected_agent_id.set(rows->agents.front().id);
    }
  });

  const AgentRows& rows = agents.value_or_empty();
  const int64_t chosen = selected_agent_id();
  // Points into the loaded rows and serves this render alone; the detail card gets a copy of the
  // agent. It stays null when the chosen id is 0 or no longer in the list.
  const AgentInfo* selected = nullptr;
  for (const auto& a : rows.agents) {
    if (a.id == chosen) selected = &a;
  }

  std::vector<Element> cards;
  for (const auto& a : rows.agents) {
    // The key is the agent's id, so a card keeps its identity when the list is reordered or grows.
    cards.push_back(
        keyed(Str(std::to_string(a.id)), component(AgentCard, AgentCardProps{a, a.id == chosen, selected_agent_id})));
  }
  const Spawner spawner = use_spawner();
  // The global state is peeked at inside the spawned function, so the task gets the state at the
  // time of the click and not that of the render.
  auto on_new_agent = [spawner, global, agents, status_text] {
    spawner.spawn([global, agents, status_text] { return create_agent_task(global.peek(), agents, status_text); });
  };

  Element right;
  if (selected) {
    // The designated names must keep the order in which AgentPage declares its fields, or this
    // does not compile.
    const AgentPage page{
        .spawner = spawner,
        .database = database,
        .global = global,
        .selected_agent_id = selected_agent_id,
        .editor_name = editor_name,
        .editor_description = editor_description,
        .editor_domain = editor_domain,
        .editor_model = editor_model,
        .editor_preamble = editor_preamble,
        .model_list = model_list,
        .selected_version_id = selected_version_id,
        .fullscreen = fullscreen,
        .preflight_output = preflight_output,
        .preflight_running = preflight_running,
        .status_text = status_text,
        .agents = agents,
        .catalog = catalog,
        .versions = versions,
        .snapshot = snapshot,
    };
    // Keyed by agent id, so choosing another agent builds a new detail card and does not reuse the
    // old one's local state. Tasks on the page's spawner carry on through that switch.
    right = keyed(Str(std::to_string(selected->id)),
                  component(AgentDetail, AgentDetailProps{page, *selected, links_of(rows, selected->id)}));
  } else {
    right = no_agent_card();
  }

  std::vector<Element> left;
  left.push_back(h2(cls("text-xs font-bold uppercase tracking-wider text-slate-500"), test_id("agents-caption"),
                    Str("Active Agents (" + std::to_string(rows.agents.size()) + ")")));
  for (auto& c : cards) left.push_back(std::move(c));
  left.push_back(button(type("button"), test_id("agent-new"),
                        cls("w-full p-4 rounded-2xl border-2 border-dashed border-slate-300 text-slate-500 "
                            "hover:border-slate-500 flex items-center justify-center gap-2 font-semibold"),
                        on_click(on_new_agent), material_icon("add", 20, "text-slate-500"), "Custom Agent"));
  return workshop_frame(WorkshopFrame{
      "agents-workshop", "Agents Workshop",
      " Configure your AI agents, assign specialized models, and manage their capabilities. ",
      button(type("button"), test_id("agents-marketplace"),
             cls("inline-flex items-center gap-1.5 px-4 py-2 rounded-xl border border-slate-200 bg-white text-sm "
                 "font-semibold text-slate-700 hover:border-slate-400"),
             material_icon("download", 16, "text-slate-500"), " Marketplace "),
      fragment(std::move(left)), std::move(right), true});
}

}  // namespace kestrune::screens::agents
