// The "Test Harness" section: case fields, saved cases, the tool's facts and
// the last run's output (as text: tool output is never markup).
#include "screens/tools/tools.h"

namespace kestrune::screens::tools {

// Runs the tool's current draft against a test input and draws the panel where cases are edited,
// saved, loaded and deleted. Both functions work through the signals of ToolPage: a run replaces
// the one before it and reports into the output and status signals, which the panel reads when it
// draws. The selected case id ties the fields to a saved case, with 0 standing for none. Loading a
// case fills the fields, and saving passes that id on.
void start_tool_test(const ToolPage& page, const ToolRecord& tool) {
  // Must come before the new handle is stored, or it would stop the new run. Cancelling first also
  // keeps an older run from reporting over the texts set below.
  page.test_task->cancel();
  page.test_running.set(true);
  page.test_output.set("Running test...");
  page.workbench_status.set("Executing tool test...");
  // A snapshot taken at the start, so later typing doesn't affect the run. The code comes from the
  // editor, not from tool.code, so unsaved changes are what gets tested; only the language is
  // taken from the stored tool.
  TestRun run{tool.language, page.editor_code.peek(), page.test_input.peek(), page.test_expected.peek(),
              page.selected_test_case_id.peek()};
  // The spawned lambda outlives this call, so it holds its own copy of the page instead of the
  // reference.
  ToolPage p = page;
  *page.test_task = page.spawner.spawn([run, p] {
    return run_tool_test_task(run, p.database, p.cases, p.test_running, p.test_output, p.workbench_status);
  });
}

ui::Element HarnessPanel(const WorkbenchProps& props) {
  using namespace ui;
  const ToolPage& page = props.page;
  const ToolRecord& tool = props.tool;
  // A plain text comparison: one added space makes it a draft, and undoing that change makes it
  // match the stored code again.
  const bool draft = page.editor_code() != tool.code;
  const Tone pill = harness_pill(page.test_running(), draft);
  // 0 means no saved case is loaded. The value picks the highlighted row, decides whether "Clear"
  // appears and switches the button between "Save Case" and "Update Case".
  const int64_t loaded = page.selected_test_case_id();
  const std::vector<ToolTestCaseRecord>& cases = page.cases.value_or_empty();

  auto name = page.test_case_name;
  auto expected = page.test_expected;
  auto sample = page.test_input;
  ToolPage p = page;
  const int64_t tool_id = tool.id;
  // Reads the id and the fields at the press, so loading another case while the save is under way
  // can't redirect it. A refused name puts its reason in the status line and spawns nothing.
  auto on_save = [p, tool_id] {
    const int64_t case_id = p.selected_test_case_id.peek();
    std::string n = p.test_case_name.peek();
    std::string in = p.test_input.peek();
    std::string ex = p.test_expected.peek();
    if (auto refusal = case_name_refusal(n)) {
      p.workbench_status.set(*refusal);
      return;
    }
    // Set before the spawn so that it can't overwrite the outcome the task reports.
    p.workbench_status.set("Saving test case...");
    p.spawner.spawn([n, in, ex, p, case_id, tool_id] {
      return save_test_case_task(n, in, ex, p.database, p.cases, p.workbench_status, case_id, tool_id);
    });
  };
  // Detaches the fields from the saved case without deleting it: with the id back at 0, the next
  // save is for a new case. The name returns to a default text rather than to an empty one.
  auto on_clear = [p] {
    p.selected_test_case_id.set(0);
    p.test_case_name.set("Default Case");
    p.test_input.set("");
    p.test_expected.set("");
  };

  Element saved_box;
  if (!cases.empty()) {
    std::vector<Element> items;
    for (const auto& c : cases) {
      const bool on = c.id == loaded;
      Element status;
      // A case without a recorded status gets no badge. Only the exact text "pass" is green; any
      // other status is red and shown as it stands.
      if (c.last_status) {
        status = span(cls(*c.last_status == "pass" ? "text-[10px] font-bold uppercase text-emerald-600"
                                                   : "text-[10px] font-bold uppercase text-red-600"),
                      test_id("test-case-status"), Str(*c.last_status));
      }
      Element expect;
      if (c.expected_substring) {
        expect = div(cls("text-[11px] text-slate-500 truncate"), Str("Expect: " + *c.expected_substring));
      }
      // Captures the case by value, since c refers to an element of the list and the click comes
      // long after the loop. An absent expected text becomes an empty field, and the editor's code
      // is left alone.
      auto on_load = [p, c] {
        p.selected_test_case_id.set(c.id);
        p.test_case_name.set(c.name);
        p.test_input.set(c.input);
        p.test_expected.set(c.expected_substring.value_or(""));
        p.workbench_status.set(loaded_case_text(c));
      };
      const int64_t case_id = c.id;
      // Needs only the id. The task also gets the selected id signal, as the deleted case may be
      // the one now loaded.
      auto on_delete = [p, case_id] {
        p.spawner.spawn([p, case_id] {
          return delete_test_case_task(p.database, p.cases, p.selected_test_case_id, p.workbench_status, case_id);
        });
      };
      // Keyed by case id, so a row keeps its identity when others are added or removed. The delete
      // button sits beside the load button, not inside it: HTML doesn't allow nested buttons, and
      // a delete click would bubble up and load the case too.
      items.push_back(
          keyed(Str(std::to_string(c.id)),
                div(cls(on ? "flex items-start gap-2 p-2 rounded-xl border border-blue-400 bg-blue-50"
                           : "flex items-start gap-2 p-2 rounded-xl border border-slate-200 bg-white"),
                    test_id("test-case"), data("selected", on ? "true" : "false"),
                    button(type("button"), test_id("test-case-load"), cls("flex-1 min-w-0 text-left"),
                           on_click(on_load), div(cls("text-xs font-bold text-slate-800 truncate"), Str(c.name)),
                           div(cls("text-[11px] font-mono text-slate-500 truncate"), Str(c.input)), std::move(expect),
                           std::move(status)),
                    button(type("button"), test_id("test-case-delete"), title("Delete"),
                           cls("w-7 h-7 rounded-lg flex items-center justify-center text-slate-400 hover:text-red-600"),
                           on_click(on_delete), material_icon("delete", 16)))));
    }
    Element clear;
    if (loaded != 0) {
      clear = button(type("button"), test_id("test-case-clear"),
                     cls("text-xs font-semibold text-blue-600 hover:underline"), on_click(on_clear), "Clear");
    }
    saved_box = div(cls("flex flex-col gap-2"), test_id("saved-cases"),
                    div(cls("flex items-center justify-between"),
                        span(cls("text-[10px] font-bold uppercase tracking-wider text-slate-500"), "Saved Cases"),
                        std::move(clear)),
                    div(cls("max-h-44 overflow-y-auto flex flex-col gap-2"), std::move(items)));
  }

  // A plain C string, which is why the uses below wrap it in std::string before appending: two
  // character pointers can't be added.
  const char* field_cls = "w-full text-sm border border-slate-200 rounded-xl px-3 py-2";
  // Builds one captioned tile. min-w-0 lets the tile shrink below its text's width in the grid, so
  // a long value is cut off by truncate instead of widening the column.
  auto fact = [](const char* caption, std::string text, const char* id) {
    return div(cls("rounded-xl bg-slate-50 border border-slate-200 p-3 min-w-0"),
               div(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400"), caption),
               div(cls("text-xs font-mono text-slate-700 truncate"), test_id(id), Str(text)));
  };
  // The paragraph is written ui::p because the local ToolPage p hides the element function of that
  // name.
  return div(
      cls("flex flex-col gap-3 border-t border-slate-100 pt-4"), test_id("test-harness"),
      div(cls("flex items-start justify-between gap-3"),
          div(h3(cls("text-sm font-bold text-slate-800"), "Test Harness"),
              ui::p(cls("text-xs text-slate-500"),
                    "Run the current draft against a sample query before saving or publishing.")),
          span(cls(Str("px-2 py-0.5 rounded-full text-[10px] font-bold uppercase " + pill.classes)),
               test_id("harness-pill"), Str(pill.text))),
      div(cls("grid grid-cols-1 md:grid-cols-2 gap-3"),
          input(type("text"), test_id("test-case-name"), cls(field_cls), placeholder("Case name"), value(Str(name())),
                on_input([name](Event& e) { name.set(e.value); })),
          input(type("text"), test_id("test-expected"), cls(Str(std::string(field_cls) + " font-mono")),
                placeholder("Expected output contains..."), value(Str(expected())),
                on_input([expected](Event& e) { expected.set(e.value); }))),
      div(cls("flex gap-3"),
          input(type("text"), test_id("test-input"), cls(Str(std::string(field_cls) + " font-mono flex-1")),
                placeholder("Type a sample query or tool input to simulate a real run"), value(Str(sample())),
                on_input([sample](Event& e) { sample.set(e.value); })),
          button(type("button"), test_id("test-case-save"),
                 cls("px-4 py-2 rounded-xl bg-slate-900 text-white text-sm font-bold hover:bg-slate-700 shrink-0"),
                 on_click(on_save), loaded == 0 ? "Save Case" : "Update Case")),
      std::move(saved_box),
      div(cls("grid grid-cols-3 gap-3"), fact("Language", tool.language, "harness-language"),
          fact("Safety", tool.safety_level, "harness-safety"),
          fact("Guardrail", guardrail_text(tool), "harness-guardrail")),
      pre(cls("max-h-40 overflow-auto whitespace-pre-wrap break-words rounded-xl bg-slate-900 text-slate-100 p-3 "
              "text-[11px] font-mono"),
          test_id("test-output"), Str(page.test_output())));
}

}  // namespace kestrune::screens::tools
