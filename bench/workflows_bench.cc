// The workflows screen's figures: a run of ten steps with an instant engine,
// the page's first render with a large store, a keystroke in the name field,
// one save, and selecting another workflow. Run by hand:
//   build/bench/workflows_bench --benchmark_min_time=0.2
#include "backend/workflows.h"
#include "screens/workflows/workflow_automation.h"
#include "screens/workflows/workflow_fixture.h"
#include "state/global_state.h"
#include "ui/test_host.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace kestrune::screens::workflows {
namespace {

using testing::WorkflowStore;

// 200 workflows; the newest has 50 steps and 100 runs with two step runs each.
int64_t seed_large(WorkflowStore& s) {
  // All 550 inserts go into one transaction; outside it each statement would be committed by
  // itself and seeding would take far longer.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 200; ++i) {
    // Ids run from 1 to 200 while names run from 0 to 199, so id 200 is "Workflow 199". Its
    // updated_at lies 199 minutes after midnight, at 03:19, which makes it the newest row.
    sql += "INSERT INTO workflows (id, name, description, updated_at) VALUES (" + std::to_string(1 + i) +
           ", 'Workflow " + std::to_string(i) + "', 'Does thing " + std::to_string(i) + "', datetime('2026-01-01', '+" +
           std::to_string(i) + " minutes'));";
  }
  const int64_t newest = 200;
  for (int i = 0; i < 50; ++i) {
    sql += "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt) VALUES (" +
           std::to_string(10000 + i) + ", 200, " + std::to_string(i + 1) + ", 'Step " + std::to_string(i + 1) +
           "', 'Describe the action this workflow step should perform in some detail.');";
  }
  for (int i = 0; i < 100; ++i) {
    const std::string run = std::to_string(20000 + i);
    sql += "INSERT INTO workflow_runs (id, workflow_id, status, summary, created_at, finished_at) VALUES (" + run +
           ", 200, 'completed', 'Summary of run " + run + "', datetime('2026-01-01', '+" + std::to_string(i) +
           " minutes'), datetime('2026-01-01', '+" + std::to_string(i) + " minutes'));";
    // The id formula gives each run its own pair: run i = 3 gets step runs 30006 and 30007. Both
    // rows name step 10000, and step_order tells them apart.
    for (int k = 0; k < 2; ++k) {
      sql +=
          "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status, output) "
          "VALUES (" +
          std::to_string(30000 + 2 * i + k) + ", " + run + ", 10000, " + std::to_string(k + 1) +
          ", 'completed', 'Output');";
    }
  }
  sql += "COMMIT;";
  s.store.exec(sql);
  return newest;
}

struct Page {
  explicit Page(WorkflowStore& s) {
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(WorkflowAutomation), s.database(), [] {
                                                         return std::make_shared<llm::Client>("http://127.0.0.1:9");
                                                       }}));
    // The constructor returns only once the page has settled, so a benchmark that builds its Page
    // before the loop does not time the first load.
    host.run_until_settled();
  }
  // The destructor body runs before the host member is destroyed, so the tree is taken down while
  // the host still exists. Each benchmark declares its store before its Page, so the store
  // outlives both.
  ~Page() { host.unmount(); }
  ui::TestHost host;
};

void BM_RunWorkflowTenSteps(benchmark::State& state) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("Ten");
  for (int i = 1; i <= 10; ++i) s.add_step(w, i, "S" + std::to_string(i));
  // This engine ignores its arguments and answers "done" without waiting for anything, which
  // leaves the cost of running the workflow itself in the figure.
  engine::QueryRunner instant = [](db::Database, llm::Client, std::string, int64_t,
                                   engine::EngineOptions) -> boost::asio::awaitable<engine::QueryOutcome> {
    co_return engine::QueryOutcome{"done", std::nullopt};
  };
  for (auto _ : state) {
    // The store is created once, so later iterations run against whatever earlier runs left in it.
    auto run = testing::run_sync(run_workflow(s.database(), llm::Client("http://127.0.0.1:9"), w, instant));
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_RunWorkflowTenSteps)->Unit(benchmark::kMillisecond);

void BM_FirstRenderLargeStore(benchmark::State& state) {
  WorkflowStore s;
  seed_large(s);
  for (auto _ : state) {
    // The Page lives inside the loop, so mounting, settling and the unmount in its destructor are
    // all part of the time.
    Page page(s);
    benchmark::DoNotOptimize(page.host.batches().size());
  }
}
BENCHMARK(BM_FirstRenderLargeStore)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInName(benchmark::State& state) {
  WorkflowStore s;
  seed_large(s);
  Page page(s);
  // A name of one length: the figure is the patch, not a name that grows.
  std::string name = "Workflow 199a";
  size_t patch_bytes = 0;
  for (auto _ : state) {
    // Flipping the last letter makes each input differ from the one before: "Workflow 199b" first,
    // then "Workflow 199a", and so on.
    name.back() = name.back() == 'a' ? 'b' : 'a';
    page.host.find_by_test_id("workflow-name").input(name);  // handler and re-render
    state.PauseTiming();
    // The count is taken after the keystroke, so batches already present are left out. If it is 5
    // here and 7 after settling, batches 5 and 6 are added.
    const size_t before = page.host.batches().size();
    page.host.run_until_settled();  // the save and the reload
    for (size_t i = before; i < page.host.batches().size(); ++i) patch_bytes += page.host.batches()[i].size();
    state.ResumeTiming();
  }
  // The sum covers all iterations, so it is divided to give bytes per keystroke: 3000 bytes over
  // 10 iterations report 300.
  state.counters["reload_patch_bytes"] =
      benchmark::Counter(static_cast<double>(patch_bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KeystrokeInName)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInStepPrompt(benchmark::State& state) {
  WorkflowStore s;
  seed_large(s);
  Page page(s);
  std::string prompt = "Describe a";
  for (auto _ : state) {
    prompt.back() = prompt.back() == 'a' ? 'b' : 'a';
    page.host.find_by_test_id("step-prompt").input(prompt);
    // Work that settles after the keystroke is finished off the clock, so it neither counts here
    // nor spills into the next iteration.
    state.PauseTiming();
    page.host.run_until_settled();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeystrokeInStepPrompt)->Unit(benchmark::kMicrosecond);

void BM_SaveOneVisit(benchmark::State& state) {
  WorkflowStore s;
  seed_large(s);
  // The result is dereferenced in the loop, which relies on seed_large having inserted id 200.
  auto w = backend::get_workflow(s.store.conn(), 200);
  for (auto _ : state) {
    // The name grows by one letter per iteration, so no save repeats the value already stored.
    w->name += 'z';
    auto job = [&w](db::Connection& c) { return backend::update_workflow(c, *w); };
    benchmark::DoNotOptimize(s.database().call(job));
  }
}
BENCHMARK(BM_SaveOneVisit)->Unit(benchmark::kMicrosecond);

void BM_SelectAnotherWorkflow(benchmark::State& state) {
  WorkflowStore s;
  seed_large(s);
  Page page(s);
  bool other = false;
  for (auto _ : state) {
    other = !other;
    // The first pass clicks card 1, the next card 0, so each click goes to a different card from
    // the last. The cards are looked up again each time because the previous click may have
    // rendered the list anew.
    page.host.find_all_by_test_id("workflow-card")[other ? 1 : 0].click();
    page.host.run_until_settled();
  }
}
BENCHMARK(BM_SelectAnotherWorkflow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::screens::workflows

BENCHMARK_MAIN();
