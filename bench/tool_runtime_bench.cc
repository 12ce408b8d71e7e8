// execute_tool's own cost: a native tool that does no I/O (the arguments are
// refused before any request), and a trivial Python tool against the bare
// start of the same interpreter ("python3 -c pass") in the same run. Last, the
// longest step the app executor takes while a chart is drawn and a Python
// tool runs with a fresh interpreter discovery: both must stay off it.
#include "core/stall_watch.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"
#include "platform/python_env.h"
#include "tools/runtime/execute_tool.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <thread>

namespace {

using kestrune::tools::Json;
using kestrune::tools::ToolResult;

constexpr const char* kPython = "/usr/bin/python3";

bool run_tool(boost::asio::io_context& io, const kestrune::backend::ToolRecord& tool, const Json& args) {
  bool ok = false;
  io.restart();
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> { ok = (co_await kestrune::tools::execute_tool(tool, args)).has_value(); },
      boost::asio::detached);
  io.run();
  return ok;
}

void BM_ExecuteNativeToolNoIo(benchmark::State& state) {
  boost::asio::io_context io;
  kestrune::backend::ToolRecord tool;
  tool.name = "http_request";
  tool.language = std::string(kestrune::backend::native_tool_language);
  const Json args = Json{{"input", Json{{"method", "GET"}}}};
  for (auto _ : state) benchmark::DoNotOptimize(run_tool(io, tool, args));
}
BENCHMARK(BM_ExecuteNativeToolNoIo)->Unit(benchmark::kMicrosecond);

void BM_BarePythonStart(benchmark::State& state) {
  kestrune::platform::ProcessSpec spec;
  spec.argv = {kPython, "-c", "pass"};
  for (auto _ : state) {
    auto r = kestrune::platform::run_process(spec);
    if (!r || !r->succeeded()) state.SkipWithError("python3 did not run");
  }
}
BENCHMARK(BM_BarePythonStart)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

void BM_ExecuteTrivialPythonTool(benchmark::State& state) {
  kestrune::testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  ::setenv("KESTRUNE_PYTHON", kPython, 1);
  std::filesystem::create_directories(kestrune::platform::runtime_dir_path());
  std::ofstream(kestrune::platform::runtime_dir_path() / "trivial.py") << "pass\n";
  kestrune::backend::ToolRecord tool;
  tool.name = "trivial";
  tool.language = "python";
  boost::asio::io_context io;
  const Json args = Json{{"input", "x"}};
  if (!run_tool(io, tool, args)) state.SkipWithError("the tool did not run");  // warms the interpreter cache
  for (auto _ : state) {
    if (!run_tool(io, tool, args)) state.SkipWithError("the tool did not run");
  }
}
BENCHMARK(BM_ExecuteTrivialPythonTool)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

// Runs the executor one handler at a time, keeping the most CPU time one
// handler took: what the executor itself was busy with, apart from the
// machine's scheduling (which the watch's delays include).
void run_timing_steps(boost::asio::io_context& io, std::atomic<int64_t>& worst_us) {
  auto cpu_us = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  };
  for (;;) {
    const int64_t before = cpu_us();
    if (io.run_one() == 0) return;
    worst_us.store(std::max(worst_us.load(), cpu_us() - before));
  }
}

void BM_ExecutorStepsDuringChartAndPythonTool(benchmark::State& state) {
  kestrune::testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  ::setenv("KESTRUNE_PYTHON", kPython, 1);
  std::filesystem::create_directories(kestrune::platform::runtime_dir_path());
  std::ofstream(kestrune::platform::runtime_dir_path() / "trivial.py") << "pass\n";
  kestrune::backend::ToolRecord python;
  python.name = "trivial";
  python.language = "python";
  kestrune::backend::ToolRecord chart;
  chart.name = "charting";
  chart.language = std::string(kestrune::backend::native_tool_language);
  const Json python_args = Json{{"input", "x"}};
  const Json chart_args =
      Json{{"input", R"({"chart_type":"bar","title":"Load","labels":["a","b","c","d"],"data":[4,8,2,6]})"}};
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::atomic<int64_t> worst_cpu_us{0};
  std::thread executor([&] { run_timing_steps(io, worst_cpu_us); });
  int round = 0;
  std::atomic<int> failures{0};
  {
    kestrune::StallWatch watch(io, std::chrono::milliseconds(2), nullptr);
    for (auto _ : state) {
      // A changed PATH makes the next Python run discover its interpreter again.
      ::setenv("PATH", (path + ":/nonexistent-" + std::to_string(round++ % 2)).c_str(), 1);
      std::atomic<int> left{2};
      std::promise<void> done;
      auto start = [&](const kestrune::backend::ToolRecord& tool, const Json& args) {
        boost::asio::co_spawn(
            io,
            [&, tool, args]() -> boost::asio::awaitable<void> {
              if (!(co_await kestrune::tools::execute_tool(tool, args)).has_value()) ++failures;
              if (--left == 0) done.set_value();
            },
            boost::asio::detached);
      };
      start(chart, chart_args);
      start(python, python_args);
      done.get_future().wait();
    }
    state.counters["worst_executor_delay_ms"] = static_cast<double>(watch.worst().count()) / 1000.0;
  }
  work.reset();
  executor.join();
  state.counters["worst_executor_step_cpu_ms"] = static_cast<double>(worst_cpu_us.load()) / 1000.0;
  ::setenv("PATH", path.c_str(), 1);
  if (failures > 0) state.SkipWithError("a tool failed");
}
BENCHMARK(BM_ExecutorStepsDuringChartAndPythonTool)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The same watch on an idle executor for as long: what the machine's
// scheduling alone adds to the figure above.
void BM_ExecutorStepsIdleControl(benchmark::State& state) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread executor([&io] { io.run(); });
  {
    kestrune::StallWatch watch(io, std::chrono::milliseconds(2), nullptr);
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    state.counters["worst_executor_delay_ms"] = static_cast<double>(watch.worst().count()) / 1000.0;
  }
  work.reset();
  executor.join();
}
BENCHMARK(BM_ExecutorStepsIdleControl)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
