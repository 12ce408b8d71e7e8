// One chart in a fresh process: renders the bar chart of charts_bench once and
// prints how long that first render_chart call took (opening the chart module
// beside the program and V8's set-up included),
// in milliseconds, for the benchmark that starts it.
#include "tools/charts/render_chart.h"

#include <chrono>
#include <cstdio>

int main() {
  const kestrune::tools::ChartRequest request{
      "bar", "Quarterly revenue", {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6"}, {120, 200, 150, 80, 70, 110}};
  const auto start = std::chrono::steady_clock::now();
  auto svg = kestrune::tools::render_chart(request);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!svg || svg->rfind("<svg", 0) != 0) {
    std::fprintf(stderr, "%s\n", svg ? "not an SVG" : svg.error().message().c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
