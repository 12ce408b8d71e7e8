// Runs ECharts in server-side SVG mode inside a fresh V8 isolate per call,
// so no state (zrender's instance counters included) leaks from one chart to
// the next and the same option always gives the same SVG. The V8 platform is
// set up once per process. The bytecode of the library is kept after the
// first chart as a V8 code cache, which only saves compile time: a cache V8
// refuses is dropped and the script compiled from source again.
#pragma once

#include "core/error.h"

#include <string>
#include <string_view>

namespace kestrune::tools {

struct SvgCanvas {
  int width = 1200;
  int height = 600;
};

// The SVG text of the chart drawn with the option (ECharts option JSON), or
// the engine's message ("TypeError: ...") when the runtime or a script fails.
Result<std::string> render_echarts_svg(std::string_view option_json, SvgCanvas canvas = {});

}  // namespace kestrune::tools
