// Start-up cost of the data store beside the sqlite3 shell running the same
// migration scripts, and the row-id generator's rate.
#include "db/ids.h"
#include "fixtures/temp_dir.h"
#include "startup/init.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace {

using kestrune::db::InitOptions;
using kestrune::testing::TempDir;

InitOptions options_in(const TempDir& dir) {
  InitOptions o;
  o.database_file = dir / "kestrune.db";
  o.list_models = [] { return std::vector<std::string>{"qwen2.5:7b-instruct"}; };
  return o;
}

void BM_InitDatabaseFresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    auto o = options_in(dir);
    state.ResumeTiming();
    auto db = kestrune::db::init_database(o);
    if (!db) state.SkipWithError(db.error().to_string().c_str());
  }
}
BENCHMARK(BM_InitDatabaseFresh)->Unit(benchmark::kMillisecond);

void BM_InitDatabaseExisting(benchmark::State& state) {
  TempDir dir;
  auto o = options_in(dir);
  { auto db = kestrune::db::init_database(o); }
  for (auto _ : state) {
    auto db = kestrune::db::init_database(o);
    if (!db) state.SkipWithError(db.error().to_string().c_str());
  }
}
BENCHMARK(BM_InitDatabaseExisting)->Unit(benchmark::kMillisecond);

// The yardstick: the sqlite3 shell applying every migration, each in its own
// transaction, to a fresh file (process start included).
void BM_Sqlite3ShellMigrations(benchmark::State& state) {
  TempDir dir;
  {
    std::ofstream sql(dir / "all.sql", std::ios::binary);
    sql << "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON;\n";
    for (const auto& m : kestrune::db::embedded_migrations()) sql << "BEGIN;\n" << m.sql << "\nCOMMIT;\n";
  }
  const std::string cmd =
      "cd '" + dir.path().string() + "' && rm -f fresh.db* && sqlite3 fresh.db < all.sql > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_Sqlite3ShellMigrations)->Unit(benchmark::kMillisecond);

void BM_NextId(benchmark::State& state) {
  kestrune::db::IdGenerator gen;
  for (auto _ : state) benchmark::DoNotOptimize(gen.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextId);

}  // namespace

BENCHMARK_MAIN();
