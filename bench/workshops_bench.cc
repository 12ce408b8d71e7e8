// The agents and tools workshops on the host: selecting a 1,000-line tool,
// a keystroke in the code editor and in "Tool Name" (render and diff, no
// browser), the one save a typed word costs (update_tool with its registry
// refresh over the seeded catalogue) and a hello-world harness run.
#include "backend/tool_tests.h"
#include "screens/agents/agents.h"
#include "screens/support/screen_fixture.h"
#include "screens/tools/tools.h"
#include "startup/runtime_registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using kestrune::testing::ScreenFixture;

// Lines look like "value_7 = compute(7)  # line". They hold no single quote, and seed_big_tool
// depends on that because it splices them unescaped into an SQL literal.
std::string thousand_lines() {
  std::string code;
  for (int i = 0; i < 1000; ++i)
    code += "value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ")  # line\n";
  return code;
}

void seed_big_tool(ScreenFixture& f) {
  f.store().exec(
      "INSERT INTO tools (id, name, description, code, language, safety_level, version) VALUES "
      "(1, 'big_tool', 'A long one', '" +
      thousand_lines() + "', 'python', 'standard', '1.0.0')");
}

void BM_ToolsSelectThousandLineTool(benchmark::State& state) {
  ScreenFixture f;
  seed_big_tool(f);
  f.mount(kestrune::screens::tools::ToolsWorkshop);
  // More than two cards means the list has loaded, so the indices big and other chosen below both
  // exist.
  f.run_until([&] { return f.host().find_all_by_test_id("tool-card").size() > 2; });
  f.settle();
  auto cards = f.host().find_all_by_test_id("tool-card");
  size_t big = 0;
  // The position is searched for rather than assumed, since the list also holds other tools.
  // Without a match big stays 0.
  for (size_t i = 0; i < cards.size(); ++i) {
    if (cards[i].text().find("big_tool") != std::string::npos) big = i;
  }
  // Any card but the big one will do: 1 when big is 0, otherwise 0.
  size_t other = big == 0 ? 1 : 0;
  for (auto _ : state) {
    f.host().find_all_by_test_id("tool-card")[big].click();
    f.host().run_until_idle();
    // Going back to the other card is not timed, but it is needed: without it, every click after
    // the first would select a tool that is already selected.
    state.PauseTiming();
    f.host().find_all_by_test_id("tool-card")[other].click();
    f.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ToolsSelectThousandLineTool)->Unit(benchmark::kMillisecond)->Iterations(20);

// Shared body of the two keystroke benchmarks; field is the test id of the input to type into.
void keystroke(benchmark::State& state, const char* field) {
  ScreenFixture f;
  seed_big_tool(f);
  f.mount(kestrune::screens::tools::ToolsWorkshop);
  // Typing starts only when the big tool is the selected one, so the editor already holds its
  // thousand lines.
  f.run_until([&] { return f.host().find_by_test_id("tool-name").prop("value") == "big_tool"; });
  f.settle();
  std::string text = *f.host().find_by_test_id(field).prop("value");
  for (auto _ : state) {
    // The text keeps growing, so each input differs from the last. With 200 iterations it ends 200
    // characters longer than it began.
    text += "x";
    f.host().find_by_test_id(field).input(text);
    f.host().run_until_idle();
  }
}
void BM_ToolsKeystrokeInCodeEditor(benchmark::State& state) { keystroke(state, "tool-code-input"); }
void BM_ToolsKeystrokeInToolName(benchmark::State& state) { keystroke(state, "tool-name"); }
BENCHMARK(BM_ToolsKeystrokeInCodeEditor)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_ToolsKeystrokeInToolName)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_UpdateToolWithRegistryRefresh(benchmark::State& state) {
  kestrune::testing::TestStore store;
  auto tools = *kestrune::backend::list_tools(store.conn());
  auto tool = tools.at(0);
  int n = 0;
  for (auto _ : state) {
    // The counter makes each description new ("edit 1", "edit 2"), so no update writes back the
    // stored text.
    tool.description = "edit " + std::to_string(++n);
    benchmark::DoNotOptimize(kestrune::backend::update_tool(store.conn(), tool));
  }
}
BENCHMARK(BM_UpdateToolWithRegistryRefresh)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_HelloWorldRun(benchmark::State& state) {
  // The environment belongs to the whole process and outlives this function, so each variant sets
  // or clears the variable itself instead of relying on what the previous one left.
  if (state.range(0) == 1) {
    setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1);
  } else {
    unsetenv("KESTRUNE_PYTHON");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrune::backend::run_tool_test("python", "print('hello world')", std::nullopt));
  }
  state.SetLabel(state.range(0) == 1 ? "KESTRUNE_PYTHON=/usr/bin/python3" : "python from PATH");
}
BENCHMARK(BM_HelloWorldRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
BENCHMARK_MAIN();
