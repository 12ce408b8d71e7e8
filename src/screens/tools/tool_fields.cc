// The workbench's properties: description, safety level, legacy script path
// and intent keywords. Each edit changes the working copy at once and saves
// it once typing pauses (or the field loses focus).
#include "screens/tools/tools.h"

#include "ui/hooks.h"

#include <functional>

namespace kestrune::screens::tools {
ToolFields shown_fields(const ToolPage& page, const ToolRecord& tool) {
  // The page has one working copy for all tools, so its id must match before it is used. With a
  // copy of tool 3 still held while tool 5 is shown, tool 5's stored fields are returned.
  const auto& copy = page.fields();
  return copy && copy->tool_id == tool.id ? *copy : fields_of(tool);
}

void edit_tool_fields(const ToolPage& page, const ToolFields& shown, const std::function<void(ToolFields&)>& change) {
  const auto& current = page.fields.peek();
  // The edit builds on the current working copy when it belongs to this tool, because shown dates
  // from when the handler was built. If the name and then the description change before a redraw,
  // starting from shown would drop the new name.
  ToolFields next = current && current->tool_id == shown.tool_id ? *current : shown;
  change(next);
  page.fields.set(next);
  // The save captures the complete set of fields by value, not just the one that changed. A later
  // save can therefore replace a waiting one without losing an earlier edit.
  page.saves.edit(next.tool_id, [database = page.database, next, tools = page.tools] {
    return save_tool_task(database, next, tools);
  });
}

ui::ListenerArg flush_on_blur(const ToolPage& page) {
  return ui::on(ui::EventType::kFocusOut, [saves = page.saves] { saves.flush(); });
}

ui::Element ToolFieldsPanel(const WorkbenchProps& props) {
  using namespace ui;
  const ToolPage& page = props.page;
  const ToolFields f = shown_fields(page, props.tool);
  // Page and fields are captured by value because the input handlers run after this function has
  // returned. The small change lambdas below may capture the event by reference, since
  // edit_tool_fields calls them before it returns and does not keep them.
  auto edit = [page, f](const std::function<void(ToolFields&)>& change) { edit_tool_fields(page, f, change); };
  const char* label_cls = "text-[10px] font-bold uppercase tracking-wider text-slate-500";
  const char* field_cls = "w-full text-sm border border-slate-200 rounded-xl px-3 py-2";
  const std::vector<std::pair<const char*, const char*>> levels = {
      {"standard", "Standard"}, {"high", "High Risk"}, {"dangerous", "Dangerous"}};
  std::vector<Element> options;
  // The first string is what gets stored and the second is the label. A stored level outside these
  // three marks none of the options as selected.
  for (const auto& [v, text] : levels) options.push_back(option(value(v), selected(f.safety_level == v), text));
  return div(
      cls("grid grid-cols-1 md:grid-cols-2 gap-4"), test_id("tool-fields"),
      div(cls("flex flex-col gap-1"), label(cls(label_cls), "Description"),
          textarea(test_id("tool-description"), rows(3), cls(Str(std::string(field_cls) + " resize-none")),
                   value(Str(f.description)),
                   on_input([edit](Event& e) { edit([&](ToolFields& t) { t.description = e.value; }); }),
                   flush_on_blur(page))),
      div(cls("flex flex-col gap-3"),
          div(cls("flex flex-col gap-1"), label(cls(label_cls), "Safety Level"),
              select(test_id("tool-safety"), cls(field_cls), std::move(options), value(Str(f.safety_level)),
                     on_change([edit](Event& e) { edit([&](ToolFields& t) { t.safety_level = e.value; }); }))),
          div(cls("flex flex-col gap-1"), label(cls(label_cls), "Legacy Script Path (Fallback)"),
              input(type("text"), test_id("tool-script-path"), cls(Str(std::string(field_cls) + " font-mono")),
                    placeholder("Leave empty to use DB code exclusively"), value(Str(f.script_path.value_or(""))),
                    on_input([edit](Event& e) {
                      edit([&](ToolFields& t) {
                        // Clearing the field stores no path instead of an empty one. The input
                        // shows both as empty text, so the difference is visible only in the
                        // stored row.
                        t.script_path = e.value.empty() ? std::nullopt : std::optional<std::string>(e.value);
                      });
                    }),
                    flush_on_blur(page)))),
      div(cls("md:col-span-2 flex flex-col gap-1"), label(cls(label_cls), "🛡️ Intent Guardrail Keywords"),
          input(type("text"), test_id("tool-intent"), cls(Str(std::string(field_cls) + " font-mono")),
                placeholder("e.g., chart,graph,plot (comma separated). Tool will only run if query contains these."),
                value(Str(f.required_intent.value_or(""))), on_input([edit](Event& e) {
                  edit([&](ToolFields& t) {
                    // As with the script path, an emptied field means that no keywords are set.
                    t.required_intent = e.value.empty() ? std::nullopt : std::optional<std::string>(e.value);
                  });
                }),
                flush_on_blur(page))));
}

}  // namespace kestrune::screens::tools
