/*
 * Renders a label in a grey pill exactly as given; any wording, such as the "Tool: " prefix, is
 * the caller's work.
 */
#include "screens/execution_trace/trace_parts.h"

namespace kestrune::screens::execution_trace {

ui::Element TraceChip(const TraceChipProps& props) {
  using namespace ui;
  return span(cls("inline-flex items-center rounded-full border border-slate-200 bg-slate-100 px-2 py-0.5 "
                  "text-[10px] font-semibold text-slate-600"),
              test_id("trace-chip"), props.label);
}

}  // namespace kestrune::screens::execution_trace
