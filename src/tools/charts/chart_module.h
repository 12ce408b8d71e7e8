// The chart engine (V8 with ECharts) is a module of its own, so only a process
// that draws a chart loads V8: render_chart is served by the module, opened on
// the first chart (render_chart_loader.cc). The module's one entry point:
#pragma once

#include "core/error.h"
#include "tools/charts/chart_request.h"

#include <string>

namespace kestrune::tools {

inline constexpr const char* kChartModule = "libkestrune-charts.so";
inline constexpr const char* kChartEntry = "kestrune_render_chart";

// Writes render_chart's result to `out`; never throws.
using ChartEntry = void(const ChartRequest* request, Result<std::string>* out);

}  // namespace kestrune::tools
