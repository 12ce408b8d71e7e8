/*
 * Renders a status as a coloured pill. The colours are looked up by the exact stored value, the
 * words come from humanize_label, and a status without a listed tone gets the slate colours.
 */
#include "screens/execution_trace/trace_parts.h"
#include "screens/execution_trace/trace_rules.h"
#include "ui/display_helpers.h"

namespace kestrune::screens::execution_trace {

ui::Element StatusBadge(const StatusBadgeProps& props) {
  using namespace ui;
  return span(cls(Str("inline-flex items-center whitespace-nowrap rounded-full border px-2 py-0.5 text-[10px] "
                      "font-bold uppercase tracking-widest " +
                      std::string(status_badge_classes(props.status)))),
              test_id("status-badge"), humanize_label(props.status));
}

}  // namespace kestrune::screens::execution_trace
