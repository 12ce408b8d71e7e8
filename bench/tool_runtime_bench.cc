// execute_tool's own cost: a native tool that does no I/O (the arguments are
// refused before any request), and a trivial Python tool against the bare
// start of the same interpreter ("python3 -c pass") in the same run.
#include "tools/runtime/execute_tool.h"
#include "platform/python_env.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <fstream>

namespace {

using kestrune::tools::Json;
using kestrune::tools::ToolResult;

constexpr const char* kPython = "/usr/bin/python3";

bool run_tool(boost::asio::io_context& io, const kestrune::backend::ToolRecord& tool, const Json& args) {
  bool ok = false;
  io.restart();
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { ok = (co_await kestrune::tools::execute_tool(tool, args)).has_value(); },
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

}  // namespace

BENCHMARK_MAIN();
