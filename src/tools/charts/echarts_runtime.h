// Runs ECharts in server-side SVG mode inside a fresh V8 isolate per call,
// so no state (zrender's instance counters included) leaks from one chart to
// the next and the same option always gives the same SVG. The V8 platform is
// set up once per process.
//
// The isolate starts from a start-up snapshot made at build time, in which
// the timer stubs and the library have already run and the bytecode of a
// whole render is compiled: a call deserialises that heap, sets the option
// and renders, instead of compiling and running 1 MB of script first.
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
// Falls back to render_echarts_svg_from_source when the snapshot does not
// suit the V8 library loaded.
Result<std::string> render_echarts_svg(std::string_view option_json, SvgCanvas canvas = {});

// The same in a fresh isolate that runs the stubs and the library from their
// source text (the library's bytecode is kept after the first chart as a V8
// code cache, which only saves compile time). The snapshot must give the same
// bytes as this.
Result<std::string> render_echarts_svg_from_source(std::string_view option_json, SvgCanvas canvas = {});

// Whether render_echarts_svg starts from the snapshot in this process.
bool echarts_snapshot_in_use();

}  // namespace kestrune::tools
