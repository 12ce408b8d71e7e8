// The selected tool's workbench: pills, name, actions, status strip, the
// layered code editor (or its full-window form), properties, version history
// and the test harness.
#include "screens/tools/tools.h"

#include "screens/workshop_parts/code_editor.h"
#include "screens/workshop_parts/version_history.h"

namespace kestrune::screens::tools {
namespace {

// The tone supplies both the text and the colour classes, which are appended to the shared shape
// classes; the id serves only as the test id.
ui::Element pill(const Tone& tone, std::string_view id) {
  using namespace ui;
  return span(cls(Str("px-2 py-0.5 rounded-full text-[10px] font-bold uppercase " + tone.classes)), test_id(Str(id)),
              Str(tone.text));
}

}  // namespace

// Reads the page's signals and the stored tool, builds the handlers, then assembles the card. The
// handlers do no database work themselves: they read the signals at the moment of the click and
// hand a task to the save queue, the spawner or start_tool_test. Results come back through the
// status signal and the restarted resources.
ui::Element ToolWorkbench(const WorkbenchProps& props) {
  using namespace ui;
  const ToolPage& page = props.page;
  const ToolRecord& tool = props.tool;
  // Draft means that the editor's text differs from the stored code. A save clears it once the
  // tools list has reloaded with the new code, and so does typing the text back to what is stored.
  const bool draft = page.editor_code() != tool.code;
  const bool running = page.test_running();
  const bool fullscreen = page.editor_fullscreen();
  // The name input shows the working copy, while the pills and the guardrail line read the stored
  // tool. A changed safety level or keyword list therefore appears there only after its save and
  // the reload.
  const ToolFields shown = shown_fields(page, tool);
  // This only drives the message under the name. The typed text stays in the working copy, and
  // write_tool_fields repeats the check before it touches the stored name.
  const auto name_problem = tool_name_problem(shown.name, tool.language);
  // Handlers outlive this call, so they capture copies and not the props reference. The local name
  // also hides ui::p, which is why that function is called with its namespace below.
  ToolPage p = page;
  ToolRecord stored = tool;

  // The test buttons stay clickable during a run and change only their label, so a second click
  // starts a new run in place of the first.
  auto on_test = [p, stored] { start_tool_test(p, stored); };
  // What a code save or publish stores: the working copy, with what is
  // pending for the fields queued first.
  auto working_fields = [p, shown] {
    p.saves.flush();
    // Looked up at the click, so edits made since the last redraw are included. The fields from
    // that redraw are used only if there is no working copy or it belongs to another tool.
    return p.fields.peek() && p.fields.peek()->tool_id == shown.tool_id ? *p.fields.peek() : shown;
  };
  // Code saves and publishes carry the whole working copy and go through the
  // tool's queue after any field save, never replaced by a later one.
  auto on_save_logic = [p, working_fields] {
    p.workbench_status.set("Saving tool logic...");
    // Fields and code are both read now and captured by value. Text typed while the job waits in
    // the queue is not part of this save, and switching to another tool cannot change what is
    // written or to which row.
    ToolFields fields = working_fields();
    std::string code = p.editor_code.peek();
    p.saves.queue().submit(
        fields.tool_id,
        [p, fields, code] { return save_tool_logic_task(p.database, fields, code, p.tools, p.workbench_status); },
        false);
  };
  auto on_publish = [p, working_fields] {
    // Shown until the queued task writes its own outcome to the same signal, which may take a
    // while if earlier saves of this tool are still waiting.
    p.workbench_status.set("Publishing snapshot...");
    ToolFields fields = working_fields();
    std::string code = p.editor_code.peek();
    // Uses the same per-tool queue as the saves, so a publish cannot overlap a save of the same
    // tool. No separate code save is needed first, because the task stores the fields and the
    // draft itself.
    p.saves.queue().submit(
        fields.tool_id,
        [p, fields, code] {
          return publish_tool_snapshot_task(p.database, fields, code, p.tools, p.versions, p.workbench_status);
        },
        false);
  };
  // Reads the signal at the click rather than the fullscreen value above, which is fixed at the
  // last redraw.
  auto toggle_fullscreen = [p] { p.editor_fullscreen.set(!p.editor_fullscreen.peek()); };
  // One set of props serves both layouts, with the same text signal, so the draft carries over
  // when the mode changes. Only the box differs: in the full window it takes the height left under
  // the bar, and min-h-0 lets it be smaller than its content so that long code does not stretch
  // it; in the card it has a fixed height.
  const CodeLayersProps editor{.text = page.editor_code,
                               .on_input = {},
                               .language = tool.language,
                               .style = CodeLayersStyle::kBox,
                               .test_id = "tool-code",
                               .box_class = fullscreen ? "flex-1 min-h-0" : "h-80",
                               .placeholder = ""};

  const char* test_btn =
      "inline-flex items-center gap-1 px-3 py-1.5 rounded-lg bg-blue-600 text-white text-xs "
      "font-bold hover:bg-blue-500";
  Element editor_area;
  // The full-window form is a fixed layer over the whole page that hides the card's header, so it
  // brings its own test and exit buttons.
  if (fullscreen) {
    editor_area =
        div(cls("full-window fixed inset-0 z-50 bg-[#1e1e1e] flex flex-col"), test_id("tool-editor-fullscreen"),
            div(cls("flex items-center justify-between px-5 py-3 border-b border-white/10"),
                div(cls("flex items-center gap-2 min-w-0"), material_icon("code", 18, "text-slate-300"),
                    span(cls("font-mono text-sm text-slate-200 truncate"), Str(tool.name + "." + tool.language))),
                div(cls("flex items-center gap-2"),
                    button(type("button"), test_id("tool-run-test"), cls(test_btn), on_click(on_test),
                           material_icon("play_arrow", 16, "text-white"), running ? "Testing..." : "Run Test"),
                    button(type("button"), test_id("tool-fullscreen-exit"),
                           cls("w-8 h-8 rounded-lg flex items-center justify-center hover:bg-white/10"),
                           on_click([p] { p.editor_fullscreen.set(false); }),
                           material_icon("fullscreen_exit", 18, "text-slate-200")))),
            div(cls("flex-1 min-h-0 p-4 flex"), component(CodeLayers, editor)));
  } else {
    editor_area = component(CodeLayers, editor);
  }

  // Stays an empty element when the name is fine, so the header can place it without a condition.
  Element name_error;
  if (name_problem) {
    name_error = ui::p(cls("text-xs text-red-600 mt-1"), test_id("tool-name-error"), Str(*name_problem));
  }
  std::optional<std::string> snapshot_text;
  // Two layers again: the outer one tells whether the load has delivered a value, the inner one
  // whether that value holds any content. The history gets text only when both are there, and
  // nullopt otherwise.
  if (page.snapshot.value() && *page.snapshot.value()) snapshot_text = **page.snapshot.value();
  const std::vector<VersionEntry>& versions = page.versions.value_or_empty();
  const int64_t tool_id = tool.id;
  const VersionHistoryProps history{versions,
                                    page.selected_version_id,
                                    "Current Logic",
                                    page.editor_code(),
                                    snapshot_text,
                                    Callback<void()>([p, tool_id] {
                                      // The version is read at the click and passed on by value,
                                      // so choosing another one while the rollback runs does not
                                      // change which one is restored.
                                      const int64_t chosen = p.selected_version_id.peek();
                                      p.spawner.spawn([p, chosen, tool_id] {
                                        return rollback_tool_snapshot_task(chosen, tool_id, p.database, p.tools,
                                                                           p.versions, p.workbench_status);
                                      });
                                    })};

  // The card has a fixed height and hides its overflow. Only the last section scrolls, which keeps
  // the name, the actions and the status strip in view while the editor, properties, history and
  // test harness move beneath them.
  return div(
      cls("bg-white rounded-3xl border border-slate-200 shadow-sm flex flex-col h-[600px] overflow-hidden"),
      test_id("tool-workbench"),
      // Header bar: pills and actions, then the name across the card.
      div(cls("flex flex-col gap-2 px-6 py-4 border-b border-slate-100"),
          div(cls("flex flex-wrap items-center justify-between gap-3"),
              div(cls("flex flex-wrap items-center gap-2"),
                  pill(Tone{tool.language, "bg-slate-100 text-slate-600"}, "tool-language-pill"),
                  pill(draft_pill(draft), "tool-draft-pill"), pill(safety_pill(tool.safety_level), "tool-safety-pill")),
              div(cls("flex items-center gap-2"),
                  button(type("button"), test_id("tool-fullscreen"),
                         cls("w-9 h-9 rounded-lg flex items-center justify-center hover:bg-slate-100"),
                         on_click(toggle_fullscreen),
                         material_icon(fullscreen ? "fullscreen_exit" : "fullscreen", 20, "text-slate-600")),
                  button(type("button"), test_id("tool-test"), cls(test_btn), on_click(on_test),
                         material_icon("play_arrow", 16, "text-white"), running ? "Testing..." : "Test Tool"),
                  button(type("button"), test_id("tool-publish"),
                         cls("inline-flex items-center gap-1 px-3 py-1.5 rounded-lg bg-emerald-600 text-white text-xs "
                             "font-bold hover:bg-emerald-500"),
                         on_click(on_publish), material_icon("publish", 16, "text-white"), "Publish Version"),
                  button(type("button"), test_id("tool-save-logic"),
                         cls("inline-flex items-center gap-1 px-3 py-1.5 rounded-lg bg-slate-900 text-white text-xs "
                             "font-bold hover:bg-slate-700"),
                         on_click(on_save_logic), material_icon("save", 16, "text-white"), "Save & Sync Logic"),
                  span(cls("w-px h-6 bg-slate-200")),
                  button(type("button"), test_id("tool-settings"),
                         cls("w-9 h-9 rounded-lg flex items-center justify-center hover:bg-slate-100"),
                         material_icon("settings", 20, "text-slate-500")))),
          label(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400"), "Tool Name"),
          input(
              type("text"), test_id("tool-name"),
              cls("w-full text-xl font-bold text-slate-900 border-0 focus:outline-none px-0"), value(Str(shown.name)),
              on_input([p, shown](Event& e) { edit_tool_fields(p, shown, [&](ToolFields& t) { t.name = e.value; }); }),
              flush_on_blur(page)),
          std::move(name_error)),
      // Status strip
      div(cls("flex flex-wrap items-center gap-x-4 gap-y-1 px-6 py-2 bg-slate-50 border-b border-slate-100 text-xs"),
          pre(cls("font-sans text-slate-700 whitespace-pre-wrap break-words"), test_id("workbench-status"),
              Str(page.workbench_status())),
          span(cls("text-slate-500"), test_id("tool-guardrail"), Str("Intent guardrail: " + guardrail_text(tool)))),
      div(cls("flex-1 overflow-y-auto px-6 py-4 flex flex-col gap-6"), std::move(editor_area),
          component(ToolFieldsPanel, props),
          div(cls("flex flex-col gap-1"), h3(cls("text-sm font-bold text-slate-800"), "Used by Agents"),
              ui::p(
                  cls("text-xs italic text-slate-500"),
                  "Agent relationship surfacing is still lightweight here. Use this area as the assignment checkpoint "
                  "before publishing.")),
          component(VersionHistory, history), component(HarnessPanel, props)));
}

}  // namespace kestrune::screens::tools
