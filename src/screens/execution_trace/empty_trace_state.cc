/*
 * Builds the dashed card that stands in for the run list when there are no runs and none are
 * loading. The icon is fixed; both texts come from the caller, and the card keeps no state.
 */
#include "screens/execution_trace/trace_parts.h"

namespace kestrune::screens::execution_trace {

ui::Element EmptyTraceState(const EmptyTraceStateProps& props) {
  using namespace ui;
  return div(cls("rounded-2xl border border-dashed border-slate-200 bg-white p-6 text-center space-y-3"),
             test_id("empty-trace-state"),
             div(cls("mx-auto w-12 h-12 rounded-2xl bg-slate-50 border border-slate-200 flex items-center "
                     "justify-center"),
                 material_icon("query_stats", 24, "text-[#94a3b8]")),
             h4(cls("text-sm font-bold text-slate-700"), props.title),
             p(cls("text-xs text-slate-500 leading-relaxed"), props.description));
}

}  // namespace kestrune::screens::execution_trace
