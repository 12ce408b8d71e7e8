/*
 * Renders a small label above its value; break-all lets a long unbroken value wrap inside the box
 * instead of running past its edge.
 */
#include "screens/execution_trace/trace_parts.h"

namespace kestrune::screens::execution_trace {

ui::Element TraceMetaRow(const TraceMetaRowProps& props) {
  using namespace ui;
  return div(cls("rounded-xl border border-slate-200 bg-white px-3 py-2"), test_id("trace-meta-row"),
             div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), props.label),
             div(cls("text-xs font-semibold text-slate-700 mt-1 break-all"), props.value));
}

}  // namespace kestrune::screens::execution_trace
