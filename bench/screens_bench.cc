// The settings and computer-control screens: the runtime health probe
// against the fake model server (with KESTRUNE_PYTHON set, and with the
// interpreter found on PATH), the computer-control screen's once-a-second
// reread when nothing changed (host time of the flush, patch batches sent),
// and the time from "Approve Next Action" to the waiting gate going on.
#include "backend/runtime_health.h"
#include "backend/settings.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "platform/python_env.h"
#include "screens/computer/computer_page.h"
#include "state/global_state.h"
#include "tools/desktop/computer_gate.h"
#include "ui/test_host.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

// The io_context is new for each call, so run() returns once the probe's coroutine has finished
// and nothing is left to do. By then done is ready: get() does not wait, and it rethrows here if
// the probe threw.
void probe_once(db::Database db, backend::ModelLister& lister) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, backend::probe_runtime_health(db, lister), boost::asio::use_future);
  io.run();
  benchmark::DoNotOptimize(done.get());
}

void BM_HealthProbe(benchmark::State& state) {
  const bool python_from_env = state.range(0) == 1;
  if (python_from_env)
    ::setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1);
  else
    ::unsetenv("KESTRUNE_PYTHON");
  testing::FakeModelServer server;
  server.set_default("/api/tags", testing::FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
  testing::TestStore store;
  auto db = *db::Database::open(store.file());
  backend::ModelLister lister(server.base_url());
  double interpreter_ms = 0;
  for (auto _ : state) {
    probe_once(db, lister);
    // The search for the interpreter is repeated off the benchmark's clock and timed by hand, so
    // its share can be read beside the probe's time without adding to it.
    state.PauseTiming();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(platform::find_python());
    interpreter_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    state.ResumeTiming();
  }
  // A mean per iteration: 50 ms gathered over the 20 iterations gives 2.5.
  state.counters["interpreter_search_ms"] = interpreter_ms / static_cast<double>(state.iterations());
  ::unsetenv("KESTRUNE_PYTHON");
}
BENCHMARK(BM_HealthProbe)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

// The order of the members matters: database is opened from store.file() in the initializer list,
// so store has to be built first. Destruction runs backwards, so host goes before the database,
// server and store its screen was given.
struct MountedComputerScreen {
  MountedComputerScreen() : database(*db::Database::open(store.file())) {
    // Copied into the client factory below, which may be called after this local is gone.
    const std::string url = server.base_url();
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(&screens::computer::ComputerControl), database,
                                                       [url] { return std::make_shared<llm::Client>(url); }}));
    host.run_until_settled();
  }
  // The unmount is posted and then run on the host's own loop, while the members are still alive.
  ~MountedComputerScreen() {
    boost::asio::post(host.io(), [this] { host.runtime().unmount(); });
    host.run_until_idle();
  }
  testing::TestStore store;
  testing::FakeModelServer server;
  db::Database database;
  ui::TestHost host;
};

void BM_IdlePoll(benchmark::State& state) {
  MountedComputerScreen screen;
  // Taken after the mount has settled, so the first render's batches are not counted.
  const std::size_t batches_before = screen.host.batches().size();
  for (auto _ : state) {
    screen.host.advance(std::chrono::seconds(1));  // the reread starts; the read runs on the worker
    state.PauseTiming();
    // Wait off the clock for the worker, then time the flush: render and diff.
    while (screen.host.io().poll() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    state.ResumeTiming();
    screen.host.run_until_idle();
  }
  // A total over all 200 iterations, not a mean; 0 means the rereads sent nothing to the page.
  state.counters["patch_batches_sent"] = static_cast<double>(screen.host.batches().size() - batches_before);
}
BENCHMARK(BM_IdlePoll)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The gate waits on a second thread and notes the moment it returns, while this thread drives the
// screen and clicks. The reported time is that moment minus the click, so staging and clearing the
// approval stay out of it.
void BM_ApproveToGate(benchmark::State& state) {
  MountedComputerScreen screen;
  auto shown = [&] { return static_cast<bool>(screen.host.find_by_test_id("approve-action")); };
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the four settings back to the same values before each gate starts, with the action
    // count at 0.
    screen.database.call([](db::Connection& c) {
      (void)backend::set_setting(c, "computer_supervision_mode", "approval_required");
      (void)backend::set_setting(c, "computer_session_state", "approval_session");
      (void)backend::set_setting(c, "computer_session_action_count", "0");
      (void)backend::set_setting(c, "computer_session_started_at", "");
    });
    // cancel, req and went_on are declared before gate because its thread refers to them. A future
    // from std::async waits for its thread when destroyed, and locals are destroyed in reverse, so
    // they outlive the thread.
    std::atomic<bool> cancel{false};
    tools::DesktopActionRequest req{"os_tool", "click", "computer", "click at (1, 2)", {{"gedit", "Notes", ""}}, false};
    std::atomic<int64_t> went_on{0};
    auto gate = std::async(std::launch::async, [&] {
      auto v = tools::check_desktop_action(screen.database, req, cancel);
      went_on = Clock::now().time_since_epoch().count();
      return v;
    });
    // The gate's request arrives from another thread at no fixed moment, so the host's clock is
    // moved on a second at a time until a reread shows the button.
    while (!shown()) {
      screen.host.advance(std::chrono::seconds(1));
      screen.host.run_until(shown, std::chrono::milliseconds(100));
    }
    state.ResumeTiming();
    const auto clicked = Clock::now();
    screen.host.find_by_test_id("approve-action").click();
    screen.host.run_until([&] { return went_on.load() != 0; });
    // went_on carries raw clock ticks, with 0 kept for "still waiting". They are turned back into
    // a time point here and the difference into seconds: 1,500,000 ticks of a nanosecond give
    // 0.0015, shown as 1.5 ms.
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::time_point(Clock::duration(went_on.load())) - clicked).count());
    state.PauseTiming();
    // went_on is set on a refusal too, so the time alone does not prove approval; a non-empty
    // result marks the run as failed.
    if (auto refused = gate.get()) state.SkipWithError(refused->details().c_str());
    // The screen takes the consumed approval off before the next action is staged.
    while (shown()) {
      screen.host.advance(std::chrono::seconds(1));
      screen.host.run_until([&] { return !shown(); }, std::chrono::milliseconds(100));
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApproveToGate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
