// Every agent with a link toggle for one supervisor, and three counters.
// A toggle changes the database and reloads the linked list; the row shows
// its new state when that list arrives. A failed toggle is shown.
#include "screens/supervisors/supervisors.h"

#include "ui/async.h"
#include "ui/hooks.h"

#include <algorithm>
#include <utility>

namespace kestrune::screens::supervisors {
namespace {

// The count arrives already formatted as text, and tone is a colour name that AssignmentMetric
// maps to classes.
struct AssignmentMetricProps {
  std::string label, value, tone;
  bool operator==(const AssignmentMetricProps&) const = default;
};
ui::Element AssignmentMetric(const AssignmentMetricProps& props) {
  using namespace ui;
  // Any tone but "emerald" and "blue" gets the slate classes, and "slate" itself takes that path.
  // The data-tone attribute still carries the name as passed.
  const std::string tone = props.tone == "emerald" ? "bg-emerald-50 border-emerald-100 text-emerald-900"
                           : props.tone == "blue"  ? "bg-blue-50 border-blue-100 text-blue-900"
                                                   : "bg-slate-50 border-slate-200 text-slate-900";
  return div(cls(Str("rounded-2xl border p-4 " + tone)), test_id("assignment-metric"), data("tone", Str(props.tone)),
             div(cls("text-[10px] font-bold uppercase tracking-widest opacity-60"), Str(props.label)),
             div(cls("text-2xl font-black"), test_id("assignment-metric-value"), Str(props.value)));
}

// The classes that differ between a linked and an unlinked row, one text for each styled part. The
// views refer to string literals, so the two constants stay valid for the whole run.
struct RowStyle {
  std::string_view row, tile, name, button;
};
constexpr RowStyle kLinkedStyle = {"bg-blue-50 border-blue-200 shadow-soft", "bg-white text-brand-blue shadow-sm",
                                   "text-blue-900", "text-brand-blue hover:bg-white hover:shadow-sm"};
constexpr RowStyle kUnlinkedStyle = {"bg-white border-slate-200 hover:border-slate-300", "bg-slate-50 text-slate-400",
                                     "text-slate-900", "text-slate-300 hover:text-slate-600 hover:bg-slate-100"};

// A linear search, done once per agent row, so a render costs up to agents times links
// comparisons. An empty list gives false.
bool is_linked(const std::vector<AgentInfo>& linked, int64_t id) {
  return std::any_of(linked.begin(), linked.end(), [id](const AgentInfo& a) { return a.id == id; });
}

}  // namespace

// Shows a loading text until both lists have a value, then the counters and one row per agent. It
// keeps no link state of its own: a row's state is worked out from the linked list on each render,
// and a click only starts the task that changes the table and reloads that list.
ui::Element AgentAssignments(const AgentAssignmentsProps& props) {
  using namespace ui;
  // Both hooks run before the early return below, so the loading render and the full render call
  // the same hooks in the same order.
  const auto global_state = state::use_global_state();
  const auto notice = use_signal<std::string>();
  const auto& linked = props.linked_agents.value();
  const auto& all = props.all_agents.value();
  // A list that has loaded but is empty counts as present, so a supervisor without links still
  // gets its rows, all unlinked.
  if (!linked || !all) {
    return div(cls("py-10 text-center text-sm font-semibold text-slate-400 animate-pulse"),
               test_id("assignments-loading"), "Synchronizing fleet data...");
  }
  const size_t assigned = linked->size();
  const size_t available = all->size();
  // The sizes are unsigned, so a plain subtraction would wrap to a huge number if the linked list
  // were the longer one, as it can be when the two lists were read at different times. 5 available
  // and 3 assigned give 2; 2 available and 3 assigned give 0.
  const size_t unassigned = available > assigned ? available - assigned : 0;
  std::vector<Element> metrics;
  const AssignmentMetricProps metric_rows[] = {{"Assigned", std::to_string(assigned), "blue"},
                                               {"Available", std::to_string(available), "slate"},
                                               {"Unassigned", std::to_string(unassigned), "emerald"}};
  for (const auto& row : metric_rows) metrics.push_back(component(AssignmentMetric, row));

  std::vector<Element> rows;
  rows.reserve(all->size());
  for (const auto& agent : *all) {
    const bool on = is_linked(*linked, agent.id);
    const RowStyle& style = on ? kLinkedStyle : kUnlinkedStyle;
    // The handler runs after this render is over, so it captures copies, not the props or agent
    // references. The captured flag is the state this row was drawn with, and it decides whether
    // the click links or unlinks.
    auto on_toggle_agent_assignment = [global_state, linked_agents = props.linked_agents, tools = props.reachable_tools,
                                       supervisor_id = props.supervisor_id, agent_id = agent.id, on, notice](Event& e) {
      e.stop_propagation();
      // The notice signal goes along so that the task can report a failure in the bar built below.
      spawn([global = global_state.peek(), supervisor_id, agent_id, on, linked_agents, tools, notice] {
        return toggle_agent_assignment_task(global, supervisor_id, agent_id, on, linked_agents, tools, notice);
      });
    };
    // The agent id as key ties a row to its agent rather than to its position when the list is
    // rendered again.
    rows.push_back(div(
        key(Str(std::to_string(agent.id))),
        cls(Str("p-5 rounded-2xl border transition-all duration-300 flex items-center justify-between group " +
                std::string(style.row))),
        test_id("assignment-row"), data("linked", on ? "true" : "false"), data("agent", Str(agent.name)),
        div(cls("flex items-center gap-3 min-w-0"),
            div(cls(Str("w-10 h-10 shrink-0 rounded-xl flex items-center justify-center " + std::string(style.tile))),
                material_icon(on ? "verified" : "circle", 20)),
            div(cls("min-w-0"), div(cls(Str("text-sm font-bold truncate " + std::string(style.name))), Str(agent.name)),
                div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(agent.domain)))),
        button(
            type("button"), test_id("assignment-toggle"),
            title(on ? Str("Unlink " + agent.name) : Str("Link " + agent.name)),
            cls(Str("w-9 h-9 flex items-center justify-center rounded-xl transition-all " + std::string(style.button))),
            on_click(on_toggle_agent_assignment).stop_propagation(),
            material_icon(on ? "remove_circle" : "add_circle", 20))));
  }

  // Stays an empty element while there is no failure text, so it can be placed in the section
  // without a condition.
  Element notice_bar;
  if (!notice().empty()) {
    notice_bar = div(cls("rounded-xl border border-red-200 bg-red-50 px-4 py-2 text-xs text-red-700"),
                     test_id("assignments-notice"), attr("role", "alert"), Str(notice.peek()));
  }

  return section(
      cls("flex flex-col gap-5"), test_id("agent-assignments"),
      div(cls("flex items-center justify-between"), h3(cls("text-base font-black text-slate-900"), "Fleet Assignments"),
          span(cls("px-2.5 py-1 rounded-full bg-slate-100 text-[10px] font-bold uppercase tracking-widest "
                   "text-slate-500"),
               "Managed Node Cluster")),
      div(cls("grid grid-cols-1 md:grid-cols-3 gap-3"), std::move(metrics)), std::move(notice_bar),
      div(cls("grid grid-cols-1 sm:grid-cols-2 gap-3"), std::move(rows)));
}

}  // namespace kestrune::screens::supervisors
