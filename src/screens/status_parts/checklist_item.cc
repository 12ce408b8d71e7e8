/*
 * Turns a title, a pass flag and a detail text into one checklist row. The builder copies the
 * texts into owned props, and the component renders them, with the flag alone choosing colours,
 * icon and the data-ok attribute.
 */
#include "screens/status_parts/checklist_item.h"

namespace kestrune::screens {

// The props own their strings, so the caller's views need to live only for this call.
ChecklistItemProps build_checklist_props(std::string_view title, bool ok, std::string_view detail) {
  return {std::string(title), ok, std::string(detail)};
}

ui::Element ChecklistItem(const ChecklistItemProps& props) {
  using namespace ui;
  const char* marker =
      props.ok ? "border-emerald-200 bg-emerald-50 text-emerald-600" : "border-amber-200 bg-amber-50 text-amber-700";
  return div(cls("flex items-start gap-3"), test_id("checklist-item"), data("ok", props.ok ? "true" : "false"),
             div(cls(Str(std::string("mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded-full border ") +
                         marker)),
                 material_icon(props.ok ? "check" : "priority_high", 14)),
             div(cls("min-w-0"), p(cls("text-sm font-semibold text-slate-800"), props.title),
                 p(cls("text-xs text-slate-500"), props.detail)));
}

}  // namespace kestrune::screens
