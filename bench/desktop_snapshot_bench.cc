// The desktop snapshot (windows, active window, accessibility elements) under
// a private Xvfb with ten real GTK windows open.
#include "platform/desktop_scripts.h"
#include "platform/desktop_session.h"  // the test desktop (tests/platform)
#include "platform/x11.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using kestrune::testing::DesktopSession;
using kestrune::testing::TestWindow;

void BM_DesktopSnapshotTenWindows(benchmark::State& state) {
  // SkipWithError only marks the run as failed, so the return is what keeps the windows from being
  // created without a desktop.
  if (!DesktopSession::get().available()) {
    state.SkipWithError(DesktopSession::get().error().c_str());
    return;
  }
  // The vector owns the windows and outlives the timing loop, so all ten exist during every
  // snapshot.
  std::vector<std::unique_ptr<TestWindow>> windows;
  for (int i = 0; i < 10; ++i) windows.push_back(std::make_unique<TestWindow>("Bench Window " + std::to_string(i)));
  {
    // If the display can't be opened, activation is skipped and the measurement still runs.
    auto d = kestrune::platform::XDisplay::open();
    if (d) kestrune::platform::activate_window(*d, windows.back()->x_window());
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = kestrune::platform::desktop_snapshot_script();
    if (out.exit_code != 0) {
      state.SkipWithError(out.err.c_str());
      // SkipWithError does not leave the loop by itself, and breaking here keeps bytes at the last
      // successful snapshot's size.
      break;
    }
    bytes = out.out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DesktopSnapshotTenWindows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
