// render_chart beside a whole `node` process that renders the same option
// with the same ECharts file, for the three chart kinds at 1200 x 600.
#include "tools/charts/chart_options.h"
#include "tools/charts/render_chart.h"
#include "fixtures/temp_dir.h"
#include "node_chart.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

extern char** environ;

namespace kestrune::tools {
namespace {

const ChartRequest kRequests[] = {
    {"bar", "Quarterly revenue", {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6"}, {120, 200, 150, 80, 70, 110}},
    {"line",
     "Weekly active users",
     {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
     {820, 932, 901, 934, 1290, 1330, 1320}},
    {"pie", "Traffic sources", {"Search", "Direct", "Email", "Ads", "Video"}, {1048, 735, 580, 484, 300}},
};

void BM_RenderChart(benchmark::State& state) {
  const ChartRequest& request = kRequests[state.range(0)];
  state.SetLabel(request.chart_type);
  for (auto _ : state) {
    auto svg = render_chart(request);
    if (!svg) {
      state.SkipWithError(svg.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(svg->data());
  }
}
BENCHMARK(BM_RenderChart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_NodeProcessRenderChart(benchmark::State& state) {
  const ChartRequest& request = kRequests[state.range(0)];
  state.SetLabel(request.chart_type);
  testing::TempDir dir;
  std::ofstream(dir / "render.js") << bench::kNodeChartScript;
  std::ofstream(dir / "option.json") << build_chart_option(request)->dump();
  const std::string script = (dir / "render.js").string();
  const std::string option = (dir / "option.json").string();
  std::vector<std::string> args = {"node", script, KESTRUNE_ECHARTS_JS_PATH, option};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("node could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("node failed to render");
      break;
    }
  }
}
BENCHMARK(BM_NodeProcessRenderChart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace kestrune::tools

BENCHMARK_MAIN();
