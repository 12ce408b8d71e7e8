// The command line as whole processes on an existing database: `kestrune
// info` beside the sqlite3 shell opening the same file and counting the
// agents, the time until `kestrune info` prints its first line (everything
// before main, plus one printf), and `kestrune smoke` beside a `node` process
// drawing the same chart.
#include "fixtures/temp_dir.h"
#include "node_echarts.h"
#include "platform/process.h"
#include "tools/charts/chart_options.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

extern char** environ;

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
BENCHMARK(BM_KestruneInfoExistingDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3CountAgents(benchmark::State& state) {
  run(state, spec_in(prepared(), {"sqlite3", "kestrune.db", "SELECT COUNT(*) FROM agents"}));
}
BENCHMARK(BM_Sqlite3CountAgents)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start of the process to the first byte on its standard output: main prints
// the argument line first, so this is the time spent before main.
void BM_KestruneInfoUntilMain(benchmark::State& state) {
  const std::string cwd = prepared().path().string();
  std::vector<std::string> args = {KESTRUNE_PROGRAM, "info"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, KESTRUNE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char byte = 0;
    const bool got = spawned == 0 && read(out[0], &byte, 1) == 1;
    const auto first = std::chrono::steady_clock::now();
    char rest[4096];
    while (read(out[0], rest, sizeof rest) > 0) {
    }
    close(out[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    if (!got) {
      state.SkipWithError("no output");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
  }
}
BENCHMARK(BM_KestruneInfoUntilMain)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KestruneSmoke(benchmark::State& state) { run(state, spec_in(prepared(), {KESTRUNE_PROGRAM, "smoke"})); }
BENCHMARK(BM_KestruneSmoke)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chart `kestrune smoke` draws, by a whole node process.
void BM_NodeSmokeChart(benchmark::State& state) {
  TempDir dir;
  const kestrune::tools::ChartRequest smoke{"bar", "Smoke Test", {"runtime", "db", "tool"}, {1, 1, 1}};
  std::ofstream(dir / "render.js") << kestrune::bench::kNodeRenderScript;
  std::ofstream(dir / "option.json") << kestrune::tools::build_chart_option(smoke)->dump();
  run(state,
      spec_in(dir, {"node", (dir / "render.js").string(), KESTRUNE_ECHARTS_JS_PATH, (dir / "option.json").string()}));
}
BENCHMARK(BM_NodeSmokeChart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
