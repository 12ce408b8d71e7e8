/*
 * Renders a labelled block of trace text: the label sits above a preformatted box that keeps the
 * text's own line breaks, yet wraps long lines and long words.
 */
#include "screens/execution_trace/trace_parts.h"

namespace kestrune::screens::execution_trace {

ui::Element TraceTextBlock(const TraceTextBlockProps& props) {
  using namespace ui;
  return div(cls("rounded-xl border border-slate-200 bg-white p-3 space-y-2"), test_id("trace-text-block"),
             div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), props.label),
             pre(cls("text-[11px] text-slate-700 whitespace-pre-wrap break-words font-mono leading-relaxed "
                     "overflow-x-auto m-0"),
                 props.text));
}

}  // namespace kestrune::screens::execution_trace
