/*
 * Draws a small stacked tile, caption first and value beneath, from two strings it neither checks
 * nor changes; break-all lets a long unspaced value wrap inside the tile.
 */
#include "screens/workflows/workflow_run_meta_row.h"

namespace kestrune::screens::workflows {

ui::Element WorkflowRunMetaRow(const WorkflowRunMetaRowProps& props) {
  using namespace ui;
  return div(
      cls("rounded-2xl border border-slate-200 bg-slate-50 px-3 py-2"), test_id("workflow-run-meta"),
      div(cls("text-[10px] font-black uppercase tracking-[0.22em] text-slate-400"), props.label),
      div(cls("text-xs font-semibold text-slate-700 mt-1 break-all"), test_id("workflow-run-meta-value"), props.value));
}

}  // namespace kestrune::screens::workflows
