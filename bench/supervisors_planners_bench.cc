// The supervisors and planners workshops on the host side (the in-process
// test host: render, diff and patch encoding, no browser): the grid's first
// render with 300 extra supervisors, one filter keystroke over them, one
// keystroke in a 1,000-line code editor, and a deploy and an assignment
// toggle from the click to the reloaded view over a real database file
// (the toggle includes its runtime-registry refresh).
#include "screens/supervisors/supervisors.h"
#include "screens/support/screen_fixture.h"
#include "screens/workshop_parts/code_editor.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kestrune::screens {
namespace {

using supervisors::SupervisorRecord;

std::vector<SupervisorRecord> many_supervisors(int n) {
  std::vector<SupervisorRecord> rows;
  for (int i = 0; i < n; ++i) {
    SupervisorRecord s;
    s.id = 1000 + i;
    s.name = "Supervisor " + std::to_string(i);
    s.domain = (i % 3 == 0 ? "web_" : "media_") + std::to_string(i);
    s.description = "Handles requests of lane " + std::to_string(i) + " and hands findings on.";
    s.model = "qwen2.5:7b-instruct";
    s.version = "1.0.0";
    rows.push_back(std::move(s));
  }
  return rows;
}

const std::vector<SupervisorRecord>* g_rows = nullptr;

ui::Task<std::vector<SupervisorRecord>> loaded_rows() { co_return *g_rows; }

ui::Element GridHarness() {
  using namespace ui;
  const auto list = use_resource([] { return loaded_rows(); });
  const auto query = use_signal<std::string>();
  const auto selected = use_signal<std::optional<SupervisorRecord>>();
  return div(input(test_id("q"), on_input([query](Event& e) { query.set(e.value); })),
             component(supervisors::SupervisorGrid, supervisors::SupervisorGridProps{list, query, selected, {}, {}}));
}

void BM_SupervisorGridFirstRender(benchmark::State& state) {
  const auto rows = many_supervisors(309);  // the nine seeded ones and 300 more
  g_rows = &rows;
  for (auto _ : state) {
    ui::TestHost host;
    host.mount(ui::component(GridHarness));
    benchmark::DoNotOptimize(host.find_all_by_test_id("supervisor-card").size());
    state.PauseTiming();
    host.unmount();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SupervisorGridFirstRender)->Unit(benchmark::kMillisecond);

void BM_SupervisorFilterKeystroke(benchmark::State& state) {
  const auto rows = many_supervisors(309);
  g_rows = &rows;
  ui::TestHost host;
  host.mount(ui::component(GridHarness));
  auto box = host.find_by_test_id("q");
  bool longer = false;
  for (auto _ : state) {
    box.input(longer ? "web_1" : "web_");  // about 100 cards, then a dozen, and back
    longer = !longer;
  }
}
BENCHMARK(BM_SupervisorFilterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_CodeEditorKeystroke1000Lines(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "    if value_" + std::to_string(i) + " > limit: total += value  # step\n";
  ui::TestHost host;
  ui::Signal<std::string> code(text);
  host.mount(ui::component(CodeEditor, CodeEditorProps{code, {}, "supervisor_1.py", "Python", "python", "", {}}));
  auto area = host.find_by_test_id("code-editor-input");
  bool typed = false;
  for (auto _ : state) {
    area.input(typed ? text : text + "x");
    typed = !typed;
  }
}
BENCHMARK(BM_CodeEditorKeystroke1000Lines)->Unit(benchmark::kMicrosecond);

// Click to reloaded view over a real database with 300 extra supervisors.
class Workshop {
 public:
  Workshop() {
    f.store().exec("INSERT INTO agents (id, name, domain) VALUES (7, 'Cutter', 'media');");
    for (const auto& s : many_supervisors(300)) {
      f.store().exec("INSERT INTO supervisors (id, name, domain, description) VALUES (" + std::to_string(s.id) + ", '" +
                     s.name + "', '" + s.domain + "', 'lane')");
    }
    f.mount(supervisors::SupervisorsWorkshop);
    f.run_until([&] { return f.host().find_all_by_test_id("supervisor-card").size() > 300; });
    f.host().find_all_by_test_id("supervisor-card").at(0).click();
    f.settle();
  }
  testing::ScreenFixture f;
};

void BM_DeployToReloadedView(benchmark::State& state) {
  Workshop w;
  auto& f = w.f;
  int n = 0;
  for (auto _ : state) {
    f.id("preamble-input").input("Rules " + std::to_string(++n));
    f.id("supervisor-deploy").click();
    f.run_until([&] { return f.id("supervisor-sync-badge").text() == "Synced"; });
    f.settle();
  }
}
BENCHMARK(BM_DeployToReloadedView)->Unit(benchmark::kMillisecond);

void BM_AssignmentToggleToReloadedView(benchmark::State& state) {
  Workshop w;
  auto& f = w.f;
  f.id("supervisor-details-tab-2").click();
  f.run_until([&] { return static_cast<bool>(f.id("assignment-toggle")); });
  for (auto _ : state) {
    const std::string before = f.id("assignment-row").attr("data-linked").value_or("");
    f.id("assignment-toggle").click();
    f.run_until([&] { return f.id("assignment-row").attr("data-linked").value_or("") != before; });
    f.settle();
  }
}
BENCHMARK(BM_AssignmentToggleToReloadedView)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::screens

BENCHMARK_MAIN();
