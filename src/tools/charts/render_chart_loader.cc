// render_chart for the program: the chart module draws it (chart_module.h).
#include "tools/charts/chart_module.h"
#include "tools/charts/render_chart.h"

#include "platform/module.h"

namespace kestrune::tools {

Result<std::string> render_chart(const ChartRequest& request) {
  auto entry = platform::module_function<ChartEntry>(kChartModule, kChartEntry);
  if (!entry) return entry.error();
  Result<std::string> out = Error("the chart engine gave no answer");
  (*entry)(&request, &out);
  return out;
}

}  // namespace kestrune::tools
