// `kestrune info` on an existing database as a whole process, beside the
// sqlite3 shell opening the same file and counting the agents; `kestrune
// smoke` (which draws its bar chart through the charting tool) beside a
// `node` process drawing the same chart with the same ECharts file.
#include "tools/charts/chart_options.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"

#include "node_echarts.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using kestrune::testing::TempDir;

kestrune::platform::ProcessSpec spec_in(const TempDir& dir, std::vector<std::string> argv) {
  kestrune::platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.cwd = dir.path();
  spec.env = {{"XDG_CACHE_HOME", (dir / "cache").string()}, {"XDG_RUNTIME_DIR", ""}};
  return spec;
}

void run(benchmark::State& state, const kestrune::platform::ProcessSpec& spec) {
  for (auto _ : state) {
    auto r = kestrune::platform::run_process(spec);
    if (!r || !r->succeeded()) state.SkipWithError("process failed");
  }
}

TempDir& prepared() {
  static TempDir dir;
  static bool once = [] {
    (void)kestrune::platform::run_process(spec_in(dir, {KESTRUNE_PROGRAM, "info"}));
    return true;
  }();
  (void)once;
  return dir;
}

void BM_KestruneInfoExistingDatabase(benchmark::State& state) {
  run(state, spec_in(prepared(), {KESTRUNE_PROGRAM, "info"}));
}
BENCHMARK(BM_KestruneInfoExistingDatabase)->Unit(benchmark::kMillisecond);

void BM_Sqlite3CountAgents(benchmark::State& state) {
  run(state, spec_in(prepared(), {"sqlite3", "kestrune.db", "SELECT COUNT(*) FROM agents"}));
}
BENCHMARK(BM_Sqlite3CountAgents)->Unit(benchmark::kMillisecond);

void BM_KestruneSmoke(benchmark::State& state) {
  run(state, spec_in(prepared(), {KESTRUNE_PROGRAM, "smoke"}));
}
BENCHMARK(BM_KestruneSmoke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NodeSmokeChart(benchmark::State& state) {
  TempDir dir;
  std::ofstream(dir / "render.js") << kestrune::bench::kNodeRenderScript;
  const kestrune::tools::ChartRequest smoke{"bar", "Smoke Test", {"runtime", "db", "tool"}, {1, 1, 1}};
  std::ofstream(dir / "option.json") << kestrune::tools::build_chart_option(smoke)->dump();
  run(state, spec_in(dir, {"node", (dir / "render.js").string(), KESTRUNE_ECHARTS_JS_PATH,
                           (dir / "option.json").string()}));
}
BENCHMARK(BM_NodeSmokeChart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
