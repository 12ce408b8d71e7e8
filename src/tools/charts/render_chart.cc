/*
 * Draws a chart request in two steps: build_chart_option makes the option and notes the kind, then
 * render_echarts_svg draws it.
 */
#include "tools/charts/render_chart.h"

#include "tools/charts/chart_options.h"
#include "tools/charts/echarts_runtime.h"

#include <fmt/format.h>

namespace kestrune::tools {

namespace {
std::string_view render_error_prefix(ChartKind kind) {
  switch (kind) {
    case ChartKind::Bar:
      return "Bar";
    case ChartKind::Line:
      return "Line";
    case ChartKind::Pie:
      return "Pie";
  }
  return "Chart";
}
}  // namespace

Result<std::string> render_chart(const ChartRequest& request) {
  ChartKind kind{};
  auto option = build_chart_option(request, &kind);
  // A refusal passes through unchanged; only engine failures gain the kind, as in "Pie render
  // error: TypeError: ...".
  if (!option) return option.error();
  auto svg = render_echarts_svg(option->dump(), SvgCanvas{1200, 600});
  if (!svg) return Error(fmt::format("{} render error: {}", render_error_prefix(kind), svg.error().message()));
  return svg;
}

}  // namespace kestrune::tools
