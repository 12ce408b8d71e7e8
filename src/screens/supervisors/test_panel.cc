// The test runner beside the code editor: a query, "Run Test", and the dry-run
// report that says plainly that nothing was checked or dispatched.
#include "screens/supervisors/supervisors.h"

#include "core/unicode_text.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens::supervisors {

// Keeps the query, the report and the running flag as local state, and shares only the code signal
// with its parent. A press on the run button copies the query and the current code, raises the
// flag and spawns the test task, which gets the output and flag signals to write to. The report
// box is built only while the output has text.
ui::Element TestPanel(const TestPanelProps& props) {
  using namespace ui;
  const auto test_query = use_signal<std::string>();
  const auto test_output = use_signal<std::string>();
  const auto is_running = use_signal<bool>(false);
  const bool running = is_running();
  // The signal is copied out of props because the handler below runs after this function has
  // returned, when a reference to props may no longer be valid. The same goes for on_close further
  // down.
  const auto code_text = props.code_text;
  const int64_t supervisor_id = props.supervisor_id;

  auto on_run_supervisor_test = [test_query, code_text, test_output, is_running, supervisor_id] {
    // Checked here as well as through the disabled button, because that attribute follows the flag
    // only once the panel is drawn again.
    if (is_running.peek()) return;
    // A blank query returns before anything is changed, so an earlier report stays on screen.
    if (is_unicode_blank(test_query.peek())) return;
    // Taken at the press: typing in the editor during a run doesn't change the code under test.
    std::string code = code_text.peek();
    is_running.set(true);
    // Empty output removes the report box, so an old report isn't taken for the result of the new
    // run.
    test_output.set("");
    // The task takes its strings by value, so it owns copies and doesn't depend on this lambda
    // staying alive. It also gets is_running, which this handler only raises; until the flag
    // drops, the button stays disabled.
    spawn([supervisor_id, query = test_query.peek(), code = std::move(code), test_output, is_running] {
      return run_supervisor_test_task(supervisor_id, query, code, test_output, is_running);
    });
  };

  Element close_button;
  if (props.on_close) {
    auto on_close = props.on_close;
    close_button = button(type("button"), test_id("test-panel-close"), title("Close"),
                          cls("w-7 h-7 flex items-center justify-center rounded-lg text-slate-400 hover:bg-slate-200"),
                          on_click([on_close] { on_close(); }), material_icon("close", 16));
  }
  Element output;
  if (!test_output().empty()) {
    // The report has several lines: whitespace-pre-wrap keeps their breaks and still wraps long
    // ones, and the height limit makes a long text scroll inside the box.
    output =
        div(cls("flex flex-col gap-2"),
            span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Output"),
            pre(cls("rounded-xl bg-slate-900 p-4 text-xs font-mono text-emerald-400 whitespace-pre-wrap break-words "
                    "max-h-72 overflow-auto"),
                test_id("test-panel-output"), Str(test_output.peek())));
  }

  // The label encloses the textarea, so a click on "Input Query" focuses it without an id to link
  // the two.
  return div(
      cls("flex flex-col h-full"), test_id("test-panel"),
      div(cls("flex items-center justify-between px-5 py-3 bg-slate-50 border-b border-slate-200"),
          div(cls("flex items-center gap-2"), material_icon("science", 16, "text-brand-blue"),
              span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-500"), "Test Runner")),
          std::move(close_button)),
      div(cls("flex flex-col gap-4 p-5 overflow-y-auto"),
          label(cls("flex flex-col gap-2"),
                span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Input Query"),
                textarea(test_id("test-panel-query"), rows(3),
                         cls("w-full min-h-[88px] resize-none p-3 rounded-xl bg-slate-50 border border-slate-200 "
                             "font-mono text-xs text-slate-800 outline-none focus:ring-2 focus:ring-brand-blue"),
                         placeholder("Enter a test query — e.g. \"Summarise today's market news\""),
                         value(Str(test_query())), on_input([test_query](Event& e) { test_query.set(e.value); }))),
          button(type("button"), test_id("test-panel-run"), disabled(running),
                 cls(running ? "w-full px-4 py-2.5 rounded-xl text-xs font-bold uppercase tracking-widest flex "
                               "items-center justify-center gap-2 transition-all shadow-sm bg-slate-200 text-slate-400 "
                               "cursor-not-allowed"
                             : "w-full px-4 py-2.5 rounded-xl text-xs font-bold uppercase tracking-widest flex "
                               "items-center justify-center gap-2 transition-all shadow-sm bg-slate-900 "
                               "hover:bg-slate-800 text-white active:scale-95 shadow-md shadow-blue-100"),
                 on_click(on_run_supervisor_test),
                 running ? span(cls("w-4 h-4 rounded-full border-2 border-white/40 border-t-white animate-spin"))
                         : material_icon("play_arrow", 18, "text-white"),
                 running ? "Running..." : "Run Test"),
          std::move(output)));
}

}  // namespace kestrune::screens::supervisors
