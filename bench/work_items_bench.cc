// The work item and artifact views below a root that owns the workspace
// state, on a real database file: the first render of 20 work item cards, 12
// artifact cards and a panel with 24 events (host time of render, diff and
// patch); a refresh of every list that finds nothing new (host time, patch
// batches sent); one run outside the engine (an instant engine; wall time and
// the runner's own database visits, counted as its transactions); and a 4 MB
// image preview (wall time to the image in the tree, and the longest stretch
// the app executor was busy meanwhile).
#include "fixtures/test_store.h"
#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/work_item_runner.h"
#include "workspace_harness.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;
using testing::WorkspaceHarness;

// Leaves the harness mounted and idle with the views hidden, so callers decide when the first
// render happens. Rows go in before the mount. `last` ends as the id of the item made at i = 19,
// whose status is "done", and all 24 events belong to that item.
void seed_workspace(WorkspaceHarness& h) {
  int64_t last = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string meta = screens::work_items::write_work_item_runtime_metadata(
        1000 + i, "completed", {1, 2}, "Outcome " + std::to_string(i), "2026-12-26 10:00:00");
    last = h.add_work_item("Work item " + std::to_string(i), i % 2 ? "done" : "blocked", "Prompt", meta, std::nullopt,
                           "Brief", "web");
  }
  for (int i = 0; i < 24; ++i) {
    h.exec("INSERT INTO work_item_events (id, work_item_id, event_type, status, summary) VALUES (" +
           std::to_string(100 + i) + ", " + std::to_string(last) + ", 'status_changed', 'done', 'Event')");
  }
  for (int i = 0; i < 12; ++i) {
    h.add_artifact({.kind = i % 2 ? "file" : "record",
                    .label = "artifact " + std::to_string(i),
                    .file_path = i % 2 ? std::optional<std::string>("/x/a.pdf") : std::nullopt,
                    .content = "content",
                    .domain = "office",
                    .step_text = "Write it."});
  }
  h.show_views = false;
  h.mount();
  // The loaders fill these lists asynchronously. The loop below dereferences the work item list,
  // so it must not run before the list is there.
  h.wait([&] { return h.ws().work_items.peek() && h.ws().artifacts.peek(); });
  // Selecting the item takes its loaded record, not just its id. The event list is then awaited at
  // its full 24 rows, so a null or shorter list does not end the wait.
  for (const auto& w : *h.ws().work_items.peek()) {
    if (w.id == last) h.ws().workspace_work_item.set(w);
  }
  h.wait([&] { return h.ws().work_item_events.peek() && h.ws().work_item_events.peek()->size() == 24; });
  h.host.run_until_settled();
}

// Bumping the tick writes a value that differs from the last one, which gives the runtime a change
// to react to; the flag beside it is a plain assignment. The caller still has to run the host
// before the tree changes.
void show(WorkspaceHarness& h, bool on) {
  h.show_views = on;
  h.ws().refresh_tick.set(h.ws().refresh_tick.peek() + 1);
}

void BM_FirstRender(benchmark::State& state) {
  WorkspaceHarness h;
  seed_workspace(h);
  size_t bytes = 0;
  for (auto _ : state) {
    // The host keeps its earlier batches, so this index marks where the current iteration's output
    // begins.
    const size_t before = h.host.batches().size();
    show(h, true);
    h.host.run_until_idle();
    state.PauseTiming();
    // Summed before the host settles, so batches from later follow-up work stay out of the figure.
    for (size_t i = before; i < h.host.batches().size(); ++i) bytes += h.host.batches()[i].size();
    h.host.run_until_settled();
    // Taking the views down untimed makes the next iteration build them from nothing again.
    show(h, false);
    h.host.run_until_settled();
    state.ResumeTiming();
  }
  state.counters["patch_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstRender)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_RefreshThatChangesNothing(benchmark::State& state) {
  WorkspaceHarness h;
  seed_workspace(h);
  show(h, true);
  h.host.run_until_settled();
  const size_t before = h.host.batches().size();
  for (auto _ : state) {
    const auto& ws = h.ws();
    ws.work_items_loader.restart();
    ws.work_item_events_loader.restart();
    ws.artifacts_loader.restart();
    ws.runs_loader.restart();
    state.PauseTiming();
    h.db.call([](db::Connection&) {});  // the loads have run and posted their lists
    state.ResumeTiming();
    h.host.run_until_idle();
  }
  // A total over all 500 iterations, not a mean: a single batch sent in each would give 500.
  state.counters["patch_batches_sent"] = static_cast<double>(h.host.batches().size() - before);
}
BENCHMARK(BM_RefreshThatChangesNothing)->Unit(benchmark::kMicrosecond)->Iterations(500);

std::atomic<int> g_transactions{0};
// SQLite passes the prepared statement as the third argument for this trace event. The match is a
// case-sensitive prefix, so "BEGIN IMMEDIATE" counts once and "COMMIT" does not.
int count_begin(unsigned, void*, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && std::string_view(sql).starts_with("BEGIN")) ++g_transactions;
  return 0;
}

void BM_RunOutsideTheEngine(benchmark::State& state) {
  WorkspaceHarness h;
  h.show_views = false;
  h.mount();
  h.host.run_until_settled();
  h.db.call([](db::Connection& c) { sqlite3_trace_v2(c.raw(), SQLITE_TRACE_STMT, count_begin, nullptr); });
  engine::QueryRunner instant = [](db::Database, llm::Client, std::string, int64_t,
                                   engine::EngineOptions) -> boost::asio::awaitable<engine::QueryOutcome> {
    co_return engine::QueryOutcome{"done", std::nullopt};
  };
  int visits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    backend::WorkItemRecord item;
    // The record is filled by hand to match the inserted row, and its id must be the one the
    // insert returned.
    item.id = h.add_work_item("Run me", "queued", "Do the thing.");
    item.conversation_id = h.conversation;
    item.title = "Run me";
    item.status = "queued";
    item.prompt = "Do the thing.";
    h.host.run_until_settled();
    // Zeroed after settling, so the insert above and the refreshes it causes are not charged to
    // the runner.
    g_transactions = 0;
    state.ResumeTiming();
    auto task = ui::spawn_app(
        [ws = h.ws(), item, instant] { return screens::work_items::run_work_item_task(ws, item, -1, 1, instant); });
    h.host.run_until([&] { return task.finished(); }, std::chrono::seconds(5));
    state.PauseTiming();
    // Read before the host settles again, which could add transactions from reloads. Each
    // iteration overwrites the value, so the counter reports the last run.
    visits = g_transactions.load();
    h.host.run_until_settled();
    state.ResumeTiming();
  }
  state.counters["runner_db_visits"] = visits;
}
BENCHMARK(BM_RunOutsideTheEngine)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_FourMegabytePreview(benchmark::State& state) {
  WorkspaceHarness h;
  // 4 << 20 is 4,194,304 bytes. The content is a run of one letter, not a decodable picture: the
  // benchmark waits for the img element, not for decoded pixels.
  h.dir.write("assets/exports/big.png", std::string(4 << 20, 'x'));
  h.add_artifact(
      {.kind = "image", .label = "big.png", .file_path = "assets/exports/big.png", .content_type = "image/png"});
  h.show_views = false;
  h.mount();
  h.wait([&] { return h.ws().artifacts.peek() && !h.ws().artifacts.peek()->empty(); });
  double longest_ms = 0;
  for (auto _ : state) {
    show(h, true);
    // Each pass times one uninterrupted stretch of executor work. The 50 microsecond sleep is
    // outside that stretch but inside the iteration's wall time. For stretches of 2, 9 and 3 ms,
    // the counter keeps 9, and it carries over between iterations.
    for (;;) {
      const auto t0 = Clock::now();
      h.host.run_until_idle();
      longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (h.host.find_all_by_tag("img").size() == 1) break;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    state.PauseTiming();
    // The image has to leave the tree here, or the next iteration would find it on its first pass
    // and measure nothing.
    show(h, false);
    h.host.run_until_settled();
    state.ResumeTiming();
  }
  state.counters["longest_executor_stretch_ms"] = longest_ms;
}
BENCHMARK(BM_FourMegabytePreview)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
