// The agent's bound tools as chips carrying the tool's id, and the "Add Tool"
// menu of every unbound catalogue tool. The menu opens while the pointer is
// over the button or while focus is inside it, so it works by keyboard too.
#include "screens/agents/agents.h"

namespace kestrune::screens::agents {

// Changes no binding itself. A click hands the tool's id to a callback, and the chips change when
// the caller passes new lists.
ui::Element AgentToolChips(const ToolChipsProps& props) {
  using namespace ui;
  std::vector<Element> chips;
  for (const auto& link : props.bound) {
    // The callback and the id are copied for the handler, which runs long after the loop variable
    // and the props reference are gone.
    auto on_remove = props.on_remove;
    const int64_t tool_id = link.tool_id;
    // Keyed by tool id and not by name, so removing one chip leaves the others in place even if
    // two tools share a name.
    chips.push_back(keyed(
        Str(std::to_string(link.tool_id)),
        span(cls("inline-flex items-center gap-1.5 pl-2.5 pr-1 py-1 rounded-full bg-blue-50 border border-blue-200 "
                 "text-xs font-semibold text-blue-800"),
             test_id("agent-tool-chip"), span(cls("w-1.5 h-1.5 rounded-full bg-blue-500")), Str(link.tool_name),
             button(type("button"), test_id("agent-tool-remove"), title("Remove"),
                    cls("w-5 h-5 rounded-full flex items-center justify-center hover:bg-blue-200"),
                    on_click([on_remove, tool_id] { on_remove(tool_id); }),
                    material_icon("close", 14, "text-blue-700")))));
  }
  std::vector<Element> entries;
  // The entries are built on every render, also while the menu is hidden, since opening it is a
  // matter of styles and causes no render.
  for (const auto& tool : props.addable) {
    auto on_add = props.on_add;
    const int64_t tool_id = tool.id;
    entries.push_back(keyed(Str(std::to_string(tool.id)),
                            button(type("button"), test_id("agent-tool-add-entry"),
                                   cls("w-full text-left px-3 py-1.5 text-xs text-slate-700 hover:bg-slate-100 "
                                       "focus:bg-slate-100 focus:outline-none truncate"),
                                   on_click([on_add, tool_id] { on_add(tool_id); }), Str(tool.name))));
  }
  // Button and menu share the "group" wrapper, so moving the pointer from one to the other keeps
  // the menu open. The small gap between them is padding of the menu (pt-1) and not a margin: the
  // pointer crossing it is still inside the group. With a margin there, the menu could close on
  // the way.
  return div(
      cls("flex flex-wrap items-center gap-2"), test_id("agent-tool-chips"), std::move(chips),
      div(cls("relative group"),
          button(type("button"), test_id("agent-tool-add"),
                 cls("inline-flex items-center gap-1 px-2.5 py-1 rounded-full border border-dashed "
                     "border-slate-300 text-xs font-semibold text-slate-500 hover:border-slate-500"),
                 material_icon("add", 14, "text-slate-500"), "Add Tool"),
          div(cls("hidden group-hover:block group-focus-within:block absolute left-0 top-full z-20 pt-1"),
              test_id("agent-tool-menu"), data("keep-in-window", "true"),
              div(cls("w-56 max-h-60 overflow-y-auto bg-white border border-slate-200 rounded-xl shadow-xl py-1"),
                  std::move(entries)))));
}

}  // namespace kestrune::screens::agents
