// Whole-process figures of the desktop window under a private Xvfb: time from
// process start to the first painted splash and to the painted frame (the
// page reports each painted batch in its debug log), beside a bare WebKitGTK
// page's first paint in the same run (bare_webkit_page.cc), the proportional
// memory of the program and its WebKit processes at idle, and its growth over
// a run of scripted navigation through the rail (KESTRUNE_SOAK_SECONDS,
// default 600). KESTRUNE_BENCH_PROGRAM names another build of the program to
// start (an earlier one, for a before-and-after in the same run).
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kestrune::testing::WindowSession;

// The monotonic time logged after `key` ("painted batch 2 at "), or a negative value.
double logged_at(const std::string& log, const std::string& key) {
  auto at = log.find(key);
  if (at == std::string::npos) return -1;
  return std::atof(log.c_str() + at + key.size());
}
double painted_at(const std::string& log, int batch) {
  return logged_at(log, "painted batch " + std::to_string(batch) + " at ");
}
// The splash shows first from the boot page itself, then from the runtime's first batch.
double splash_painted_at(const std::string& log) {
  double boot = logged_at(log, "boot page painted at ");
  double batch = painted_at(log, 1);
  if (boot < 0) return batch;
  if (batch < 0) return boot;
  return std::min(boot, batch);
}

bool wait_painted(WindowSession& s, int batch) {
  return kestrune::testing::wait_until([&] { return painted_at(s.out(), batch) > 0; }, 30s);
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// Starts the program in a fresh session and waits for its frame; the start
// time (monotonic ms), or a negative value after reporting why not.
double start_to_frame(benchmark::State& state, WindowSession& session) {
  if (!session.has_display()) {
    state.SkipWithError("Xvfb did not start");
    return -1;
  }
  const char* other = std::getenv("KESTRUNE_BENCH_PROGRAM");
  const double start = other ? session.start_program(other) : session.start_app();
  if (!wait_painted(session, 2)) {
    state.SkipWithError("the frame was not painted");
    return -1;
  }
  return start;
}

void BM_WindowStartup(benchmark::State& state) {
  double splash_sum = 0, frame_sum = 0, pss_sum = 0, splash_max = 0, frame_max = 0;
  int runs = 0;
  for (auto _ : state) {
    kestrune::testing::TempDir tmp;
    WindowSession session(tmp.path());
    const double start = start_to_frame(state, session);
    if (start < 0) return;
    const std::string log = session.out();
    const double splash = splash_painted_at(log) - start;
    const double frame = painted_at(log, 2) - start;
    state.SetIterationTime(frame / 1000.0);
    std::this_thread::sleep_for(3s);  // idle
    const double pss = mib(session.pss_kib());
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
    splash_sum += splash;
    frame_sum += frame;
    pss_sum += pss;
    splash_max = std::max(splash_max, splash);
    frame_max = std::max(frame_max, frame);
    ++runs;
  }
  state.counters["splash_ms"] = splash_sum / runs;
  state.counters["splash_max_ms"] = splash_max;
  state.counters["frame_ms"] = frame_sum / runs;
  state.counters["frame_max_ms"] = frame_max;
  state.counters["idle_pss_MiB"] = pss_sum / runs;
}
BENCHMARK(BM_WindowStartup)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: a bare WebKitGTK page, process start to its first paint.
void BM_BareWebKitPageStartup(benchmark::State& state) {
  double sum = 0, max = 0;
  int runs = 0;
  for (auto _ : state) {
    kestrune::testing::TempDir tmp;
    WindowSession session(tmp.path());
    if (!session.has_display()) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    const double start = session.start_program(KESTRUNE_BARE_WEBKIT_PAGE);
    if (!kestrune::testing::wait_until([&] { return logged_at(session.out(), "painted at ") > 0; }, 30s)) {
      state.SkipWithError("the bare page was not painted");
      return;
    }
    const double painted = logged_at(session.out(), "painted at ") - start;
    state.SetIterationTime(painted / 1000.0);
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
    sum += painted;
    max = std::max(max, painted);
    ++runs;
  }
  state.counters["painted_ms"] = sum / runs;
  state.counters["painted_max_ms"] = max;
}
BENCHMARK(BM_BareWebKitPageStartup)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WindowNavigationSoak(benchmark::State& state) {
  const char* env = std::getenv("KESTRUNE_SOAK_SECONDS");
  const auto seconds = std::chrono::seconds(env ? std::atoi(env) : 600);
  for (auto _ : state) {
    kestrune::testing::TempDir tmp;
    WindowSession session(tmp.path());
    if (start_to_frame(state, session) < 0) return;
    // One round through the rail first, so every screen has been shown once.
    auto round = [&session](int i) { session.click(33, 220 + 52 * (i % 8) + 22); };
    for (int i = 0; i < 8; ++i) round(i);
    std::this_thread::sleep_for(3s);
    const long before = session.pss_kib();
    long navigations = 0;
    const auto end = std::chrono::steady_clock::now() + seconds;
    while (std::chrono::steady_clock::now() < end) {
      round(static_cast<int>(navigations++));
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(3s);
    const long after = session.pss_kib();
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
    state.counters["pss_start_MiB"] = mib(before);
    state.counters["pss_end_MiB"] = mib(after);
    state.counters["growth_pct"] = 100.0 * static_cast<double>(after - before) / static_cast<double>(before);
    state.counters["navigations"] = static_cast<double>(navigations);
    state.counters["soak_s"] = static_cast<double>(seconds.count());
  }
}
BENCHMARK(BM_WindowNavigationSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
