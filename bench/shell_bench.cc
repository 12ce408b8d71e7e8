// `kestrune info` on an existing database as a whole process, beside the
// sqlite3 shell opening the same file and counting the agents.
#include "fixtures/temp_dir.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
