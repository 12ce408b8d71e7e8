// The chart module's entry point: render_chart inside the module.
#include "tools/charts/chart_module.h"
#include "tools/charts/render_chart.h"

#include <exception>

// The unmangled C name must stay equal to kChartEntry, and both pointers must be non-null.
extern "C" void kestrune_render_chart(const kestrune::tools::ChartRequest* request,
                                      kestrune::Result<std::string>* out) {
  // Exceptions stop here and become an error in `out`.
  try {
    *out = kestrune::tools::render_chart(*request);
  } catch (const std::exception& e) {
    *out = kestrune::Error(e.what());
  } catch (...) {
    *out = kestrune::Error("the chart engine failed");
  }
}
