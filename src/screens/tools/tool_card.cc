/*
 * Draws one tool of the library as a button whose click writes the tool's id into the selection
 * signal it was given. The card does not work out for itself whether it is selected: the caller
 * passes that in, and it decides the border, the shadow and the data attribute.
 */
#include "screens/tools/tools.h"

namespace kestrune::screens::tools {

ui::Element ToolCard(const ToolCardProps& props) {
  using namespace ui;
  const auto& t = props.tool;
  // The signal and the id are copied into locals so the click handler can hold them by value;
  // props is only a reference and may be gone by the time of a click.
  auto selected = props.selected_tool_id;
  const int64_t id = t.id;
  return button(
      type("button"), test_id("tool-card"), data("selected", props.selected ? "true" : "false"),
      cls(props.selected ? "w-full text-left p-4 rounded-2xl bg-white border-2 border-blue-600 shadow-lg flex gap-3"
                         : "w-full text-left p-4 rounded-2xl bg-white border-2 border-slate-200 hover:border-slate-300 "
                           "flex gap-3"),
      on_click([selected, id] { selected.set(id); }),
      div(cls("w-10 h-10 rounded-xl bg-blue-50 flex items-center justify-center shrink-0"),
          material_icon("build", 20, "text-blue-600")),
      div(cls("flex-1 min-w-0 flex flex-col gap-1"),
          div(cls("flex items-center gap-2"),
              span(cls("font-bold text-slate-800 truncate"), test_id("tool-card-name"), Str(t.name)),
              span(cls("w-2 h-2 rounded-full bg-emerald-500 shrink-0"))),
          div(cls("text-xs text-slate-500 truncate"), Str(t.description)),
          div(cls("flex items-center gap-2 mt-1"),
              span(cls("px-1.5 py-0.5 rounded bg-slate-100 text-[10px] font-mono text-slate-600"), Str(t.language)),
              span(cls("text-[10px] text-slate-400"), "Local System"))));
}

}  // namespace kestrune::screens::tools
