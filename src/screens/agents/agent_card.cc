/*
 * Renders one agent as a clickable card. The highlight comes from props.selected alone, while a
 * click only writes the agent's id to the shared selection signal, so the parent must derive that
 * flag from the signal.
 */
#include "screens/agents/agents.h"

namespace kestrune::screens::agents {

ui::Element AgentCard(const AgentCardProps& props) {
  using namespace ui;
  const auto& a = props.agent;
  // The signal and id are copied out because the click handler runs after this function has
  // returned, when a reference into props could dangle.
  auto selected = props.selected_agent_id;
  const int64_t id = a.id;
  return button(
      type("button"), test_id("agent-card"), data("selected", props.selected ? "true" : "false"),
      cls(props.selected ? "w-full text-left p-4 rounded-2xl bg-white border-2 border-blue-600 shadow-lg "
                           "flex items-center gap-3"
                         : "w-full text-left p-4 rounded-2xl bg-white border-2 border-slate-200 hover:border-slate-400 "
                           "flex items-center gap-3"),
      on_click([selected, id] { selected.set(id); }),
      div(cls("w-10 h-10 rounded-xl bg-blue-50 flex items-center justify-center shrink-0"),
          material_icon(Str(agent_card_icon(a.domain)), 22, "text-blue-600")),
      div(cls("flex-1 min-w-0"), div(cls("font-bold text-slate-800 truncate"), test_id("agent-card-name"), Str(a.name)),
          div(cls("text-xs text-slate-500 truncate"), Str(a.domain + " domain"))),
      span(cls("w-2 h-2 rounded-full bg-emerald-500 shrink-0")));
}

}  // namespace kestrune::screens::agents
