// render_chart: a ChartRequest drawn by ECharts as a 1200 x 600 SVG picture,
// in a fresh JavaScript runtime on the caller's thread. Refusals and engine
// failures come back as the error's message, for the caller to wrap.
#pragma once

#include "core/error.h"
#include "tools/charts/chart_request.h"

#include <string>

namespace kestrune::tools {

Result<std::string> render_chart(const ChartRequest& request);

}  // namespace kestrune::tools
