/*
 * Renders the spinner card that takes the place of the runs, or of a run's events, while they load
 * and none are held yet.
 */
#include "screens/execution_trace/trace_parts.h"

namespace kestrune::screens::execution_trace {

ui::Element TraceLoader() {
  using namespace ui;
  return div(cls("rounded-2xl border border-slate-200 bg-white p-6 flex items-center justify-center gap-3"),
             test_id("trace-loader"),
             div(cls("w-5 h-5 rounded-full border-2 border-blue-200 border-t-blue-600 animate-spin")),
             span(cls("text-xs font-semibold text-slate-500"), "Loading trace data..."));
}

}  // namespace kestrune::screens::execution_trace
