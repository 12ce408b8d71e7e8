// The tools workshop page: state, resources and the selection sync. The
// selected tool is an id looked up in the loaded list on every render.
#include "screens/tools/tools.h"

#include "screens/workshop_parts/workshop_frame.h"
#include "ui/hooks.h"

namespace kestrune::screens::tools {
ui::Element ToolsWorkshop() {
  using namespace ui;
  const auto global = state::use_global_state();
  const db::Database database = global.peek().database;

  // Zero means that no tool is chosen yet; the two effects below replace it with the first row's
  // id once a list is there.
  const auto selected_tool_id = use_signal<int64_t>(int64_t{0});
  const auto selected_version_id = use_signal<int64_t>(int64_t{0});
  const auto editor_code = use_signal<std::string>();
  const auto editor_fullscreen = use_signal<bool>(false);
  const auto test_output = use_signal<std::string>("Run a test to see output here.");
  const auto test_running = use_signal<bool>(false);
  const auto test_input = use_signal<std::string>();
  const auto test_case_name = use_signal<std::string>("Default Case");
  const auto test_expected = use_signal<std::string>();
  const auto selected_test_case_id = use_signal<int64_t>(int64_t{0});
  const auto workbench_status = use_signal<std::string>("Tool workbench ready.");
  const auto fields = use_signal<std::optional<ToolFields>>();
  const auto test_task = use_ref<TaskHandle>();
  const TypingSaves saves = use_typing_saves();

  const auto tools = use_resource([database] { return load_tools(database); });
  // The first function reads the selection and yields the key, and the second loads for that key,
  // so a change of tool loads its versions anew.
  const auto versions = use_resource([selected_tool_id] { return selected_tool_id(); },
                                     [database](int64_t id) { return load_tool_versions(database, id); });
  // Both ids travel in one key, so that a change of either the tool or the version asks for
  // another snapshot.
  struct SnapshotKey {
    int64_t tool = 0;
    int64_t version = 0;
  };
  const auto snapshot = use_resource(
      [selected_tool_id, selected_version_id] {
        return SnapshotKey{selected_tool_id(), selected_version_id()};
      },
      [database](SnapshotKey key) { return load_tool_version_content(database, key.tool, key.version); });
  const auto cases = use_resource([selected_tool_id] { return selected_tool_id(); },
                                  [database](int64_t id) { return load_tool_test_cases(database, id); });

  // Selection sync: a new selection writes what is pending for the old one,
  // loads the stored code and fields, and empties the harness and snapshot.
  use_effect([selected_tool_id, tools, editor_code, fields, saves, test_case_name, test_input, test_expected,
              selected_test_case_id, selected_version_id] {
    // Calling the signal ties this effect to the selection, while the list is only peeked at
    // below. A reload of the list therefore does not run it again, which would replace the code
    // being edited with the stored code and clear the harness.
    const int64_t id = selected_tool_id();
    // Has to come before the editor and the fields are refilled, so that pending edits are written
    // while the old tool's values are still in place.
    saves.flush();
    const auto& rows = tools.peek();
    if (id == 0) {
      // Setting the signal this effect reads makes it run once more with a real id, and that
      // second pass fills the editor and the fields.
      if (rows && !rows->empty()) selected_tool_id.set(rows->front().id);
    } else if (rows) {
      for (const auto& t : *rows) {
        if (t.id != id) continue;
        editor_code.set(t.code);
        fields.set(fields_of(t));
        break;
      }
    }
    test_case_name.set("Default Case");
    test_input.set("");
    test_expected.set("");
    selected_test_case_id.set(0);
    selected_version_id.set(0);
  });
  // Covers a list that arrives after the first render, which the effect above does not notice
  // because it only peeks at the list. Here the roles are swapped: the list is read and the
  // selection peeked at. The test for zero leaves an existing choice alone when the list is
  // reloaded.
  use_effect([tools, selected_tool_id] {
    const auto& rows = tools.value();
    if (rows && !rows->empty() && selected_tool_id.peek() == 0) selected_tool_id.set(rows->front().id);
  });

  const std::vector<ToolRecord>& list = tools.value_or_empty();
  const int64_t chosen = selected_tool_id();
  // Points into the loaded list and is used only during this render. It stays null when the chosen
  // id is not in the list.
  const ToolRecord* selected = nullptr;
  for (const auto& t : list) {
    if (t.id == chosen && !selected) selected = &t;
  }

  std::vector<Element> cards;
  for (const auto& t : list) {
    // Keyed by the tool's id, so a card keeps its identity when rows are added or change places.
    // The card gets the selection signal itself besides the computed flag.
    cards.push_back(
        keyed(Str(std::to_string(t.id)), component(ToolCard, ToolCardProps{t, t.id == chosen, selected_tool_id})));
  }
  const Spawner spawner = use_spawner();
  // The spawner is obtained while rendering and captured, so the click handler does not have to
  // call a hook. The task gets the list resource and the status signal to report through.
  auto on_new_tool = [spawner, database, tools, workbench_status] {
    spawner.spawn([database, tools, workbench_status] { return create_tool_task(database, tools, workbench_status); });
  };

  Element right;
  if (selected) {
    // Bundles the page's signals and resources, so that the workbench works on the same state as
    // the effects above instead of holding its own.
    const ToolPage page{
        .spawner = spawner,
        .database = database,
        .saves = saves,
        .selected_tool_id = selected_tool_id,
        .selected_version_id = selected_version_id,
        .editor_code = editor_code,
        .editor_fullscreen = editor_fullscreen,
        .test_output = test_output,
        .test_running = test_running,
        .test_input = test_input,
        .test_case_name = test_case_name,
        .test_expected = test_expected,
        .selected_test_case_id = selected_test_case_id,
        .workbench_status = workbench_status,
        .fields = fields,
        .test_task = test_task,
        .tools = tools,
        .versions = versions,
        .snapshot = snapshot,
        .cases = cases,
    };
    // The key makes another tool mount a fresh workbench. The signals in the page belong to this
    // component and outlive that switch, which is why the selection effect resets them by hand.
    right = keyed(Str(std::to_string(selected->id)), component(ToolWorkbench, WorkbenchProps{page, *selected}));
  } else {
    // Also shown while the list is still loading or is empty, because value_or_empty() then gives
    // no rows to match.
    right = div(cls("bg-white rounded-3xl border border-slate-200 p-10 text-center text-slate-500"),
                test_id("tool-none"), "Select a tool to view details");
  }

  std::vector<Element> column;
  column.push_back(div(cls("flex items-center justify-between"),
                       h2(cls("text-xs font-bold uppercase tracking-wider text-slate-500"), "Local Library"),
                       span(cls("px-2 py-0.5 rounded-full bg-slate-200 text-[10px] font-bold text-slate-600"),
                            test_id("tools-count"), Str(std::to_string(list.size()) + " Total"))));
  column.push_back(
      div(cls("max-h-[600px] overflow-y-auto flex flex-col gap-3 pr-1"), test_id("tool-library"), std::move(cards)));
  return workshop_frame(WorkshopFrame{
      "tools-workshop", "Tools Workshop", "Create, test, and deploy native tools for your AI to interact with the OS.",
      button(type("button"), test_id("tool-new"),
             cls("inline-flex items-center gap-1.5 px-4 py-2 rounded-xl bg-slate-900 text-white text-sm font-bold "
                 "hover:bg-slate-700"),
             on_click(on_new_tool), material_icon("add", 18, "text-white"), "New Tool"),
      fragment(std::move(column)), std::move(right), false});
}

}  // namespace kestrune::screens::tools
