/*
 * Draws a captioned panel whose text sits in a pre element, so its line breaks and indentation
 * survive, while pre-wrap and break-words fold long lines to the panel's width.
 */
#include "screens/workflows/workflow_run_summary_block.h"

namespace kestrune::screens::workflows {

ui::Element WorkflowRunSummaryBlock(const WorkflowRunSummaryBlockProps& props) {
  using namespace ui;
  return div(cls("rounded-2xl border border-slate-200 bg-slate-50 p-3 space-y-2"), test_id("workflow-run-summary"),
             div(cls("text-[10px] font-black uppercase tracking-[0.22em] text-slate-400"), props.label),
             pre(cls("text-[11px] text-slate-700 whitespace-pre-wrap break-words font-mono leading-relaxed "
                     "overflow-x-auto m-0"),
                 props.text));
}

}  // namespace kestrune::screens::workflows
