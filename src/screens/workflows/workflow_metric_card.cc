/*
 * Draws a small label above a large value in a bordered box; the tone word picks the colour
 * classes through metric_tone_classes and is also written unchanged to the data attribute.
 */
#include "screens/workflows/workflow_metric_card.h"

#include "screens/workflows/workflow_status_tone.h"

namespace kestrune::screens::workflows {

ui::Element WorkflowMetricCard(const WorkflowMetricCardProps& props) {
  using namespace ui;
  return div(cls(Str("rounded-2xl border p-4 " + std::string(metric_tone_classes(props.tone)))),
             test_id("workflow-metric"), data("tone", Str(props.tone)),
             div(cls("text-[10px] font-black uppercase tracking-[0.22em] opacity-70"), props.label),
             div(cls("text-lg font-black mt-2"), test_id("workflow-metric-value"), props.value));
}

}  // namespace kestrune::screens::workflows
