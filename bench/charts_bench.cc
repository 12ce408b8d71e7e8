// render_chart beside a whole `node` process that renders the same option
// with the same ECharts file, for the three chart kinds at 1200 x 600:
// BM_RenderChart is the steady state of a process that draws many charts,
// BM_FirstChartProcess a fresh process that draws one bar chart (its
// first_chart_ms counter is that first render_chart call alone, V8's set-up
// included), BM_RenderChartSpaced the steady calls 150 ms apart, and
// BM_RenderChartFromSource the same fresh-isolate render that loads the
// library from its source instead of the start-up snapshot.
#include "fixtures/temp_dir.h"
#include "platform/process.h"
#include "tools/charts/chart_options.h"
#include "tools/charts/echarts_runtime.h"
#include "tools/charts/render_chart.h"

#include "node_echarts.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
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

// Charts spaced out as a conversation shows them: the next chart's isolate is
// made while nothing is drawn, so a call finds it ready.
void BM_RenderChartSpaced(benchmark::State& state) {
  const ChartRequest& request = kRequests[state.range(0)];
  state.SetLabel(request.chart_type);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    state.ResumeTiming();
    auto svg = render_chart(request);
    if (!svg) {
      state.SkipWithError(svg.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(svg->data());
  }
}
BENCHMARK(BM_RenderChartSpaced)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_RenderChartFromSource(benchmark::State& state) {
  const ChartRequest& request = kRequests[state.range(0)];
  state.SetLabel(request.chart_type);
  const std::string option = build_chart_option(request)->dump();
  for (auto _ : state) {
    auto svg = render_echarts_svg_from_source(option);
    if (!svg) {
      state.SkipWithError(svg.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(svg->data());
  }
}
BENCHMARK(BM_RenderChartFromSource)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);

// chart_once draws kRequests[0] and prints the milliseconds of that call.
void BM_FirstChartProcess(benchmark::State& state) {
  state.SetLabel("bar");
  platform::ProcessSpec spec;
  spec.argv = {KESTRUNE_CHART_ONCE};
  double first_ms = 0;
  for (auto _ : state) {
    auto run = platform::run_process(spec);
    if (!run || !run->succeeded()) {
      state.SkipWithError("chart_once failed");
      break;
    }
    first_ms += std::strtod(run->stdout_bytes.c_str(), nullptr);
  }
  state.counters["first_chart_ms"] = benchmark::Counter(first_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstChartProcess)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_NodeProcessRenderChart(benchmark::State& state) {
  const ChartRequest& request = kRequests[state.range(0)];
  state.SetLabel(request.chart_type);
  testing::TempDir dir;
  std::ofstream(dir / "render.js") << kestrune::bench::kNodeRenderScript;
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
BENCHMARK(BM_NodeProcessRenderChart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
}  // namespace kestrune::tools

BENCHMARK_MAIN();
