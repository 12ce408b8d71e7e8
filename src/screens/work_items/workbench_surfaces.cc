/*
 * Draws the mode buttons, the task card for the current mode and a button that creates a work item
 * from the artifact. The mode lives in one shared signal: a mode button sets it, the outer
 * component reads it and hands the plain value to the card, and the create button reads it again
 * when clicked. The card's own button only puts the preset prompt into the composer signal; it
 * does not send it.
 */
#include "screens/work_items/artifact_workbench.h"

#include "screens/work_items/surface_presets.h"
#include "screens/work_items/surface_work_item.h"
#include "screens/work_items/view_parts.h"

#include <vector>

namespace kestrune::screens::work_items {

ui::Element WorkbenchSurfaces(const WorkbenchSurfacesProps& props) {
  using namespace ui;
  std::vector<Element> modes;
  for (const auto& b : kSurfaceModeButtons) {
    // This leaves out only the button and does not touch the signal. If the mode is already
    // "compare" it stays so, and the task card then has to cope with having no other labels.
    if (b.key == "compare" && !props.compare_available) continue;
    modes.push_back(
        component(ArtifactSurfaceModeButton, ArtifactSurfaceModeButtonProps{std::string(b.label), std::string(b.icon),
                                                                            std::string(b.key), props.surface_mode}));
  }
  return div(cls("space-y-3"), test_id("workbench-surfaces"), div(cls("flex flex-wrap gap-2"), std::move(modes)),
             component(ArtifactTaskSurface, ArtifactTaskSurfaceProps{props.artifact, props.surface_mode(),
                                                                     props.other_labels, props.ws.composer_prefill}),
             component(CreateWorkItemButton, CreateWorkItemButtonProps{props.artifact, props.surface_mode, props.ws}));
}

// The button is highlighted when its key equals the shared mode. The click handler captures copies
// of the signal and the key, since props is only a reference and the click comes after this call
// has returned.
ui::Element ArtifactSurfaceModeButton(const ArtifactSurfaceModeButtonProps& props) {
  using namespace ui;
  const bool current = props.surface_mode() == props.key;
  return action_button({current ? "border-blue-200 bg-blue-50 text-blue-700"
                                : "border-slate-200 bg-white text-slate-600 hover:border-blue-200 hover:text-blue-700",
                        props.icon, Str(props.label), "surface-mode-button"},
                       [mode = props.surface_mode, key = props.key](Event&) { mode.set(key); });
}

ui::Element ArtifactTaskSurface(const ArtifactTaskSurfaceProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  // The preset depends on both the mode and the artifact's kind, so the same mode can give another
  // title, prompt and button label for another kind.
  const ArtifactSurfacePreset preset = artifact_surface_preset(props.mode, a.kind);
  Element context;
  // At most one context block is built. Compare mode comes first, then the file path, then the
  // content: outside compare, an artifact with both a path and content shows only the path. With
  // neither, context stays a default Element.
  if (props.mode == "compare") {
    if (props.other_labels.empty()) {
      context =
          p(cls("rounded-xl border border-dashed border-slate-300 px-3 py-3 text-xs text-slate-400"),
            test_id("surface-compare-note"), "Select at least one more artifact to unlock a real compare surface.");
    } else {
      std::vector<Element> pills;
      for (const auto& label : props.other_labels) {
        pills.push_back(pill(Str(label), "border-blue-200 bg-blue-50 text-blue-700", "surface-also-selected"));
      }
      context = div(cls("space-y-2"), caption("Also Selected"), div(cls("flex flex-wrap gap-2"), std::move(pills)));
    }
  } else if (!blank(a.file_path)) {
    context = div(
        cls("space-y-1"), caption("Working From"),
        p(cls("break-all font-mono text-[11px] text-slate-600"), test_id("surface-working-from"), Str(*a.file_path)));
  } else if (!blank(a.content)) {
    context = div(cls("space-y-1"), caption("Working Excerpt"),
                  p(cls("line-clamp-4 whitespace-pre-wrap break-words text-xs text-slate-600"),
                    test_id("surface-working-excerpt"), Str(*a.content)));
  }
  return div(cls("space-y-3 rounded-2xl border border-slate-200 bg-white px-4 py-3 shadow-sm"),
             test_id("artifact-task-surface"),
             div(caption(Str::literal(preset.title), "text-blue-600"),
                 p(cls("text-sm text-slate-600"), test_id("surface-description"), Str::literal(preset.description))),
             std::move(context),
             div(cls("space-y-1 rounded-xl border border-slate-100 bg-slate-50 px-3 py-2"), caption("Task Prompt"),
                 p(cls("text-sm text-slate-700"), test_id("surface-prompt"), Str::literal(preset.prompt))),
             action_button({"border-blue-600 bg-blue-600 text-white hover:bg-blue-700", preset.icon,
                            Str::literal(preset.button_label), "surface-use-prompt"},
                           [composer = props.composer_input, prompt = std::string(preset.prompt)](Event&) {
                             // Replaces the composer signal's value with the whole prompt; nothing
                             // is appended.
                             composer.set(prompt);
                           }));
}

ui::Element CreateWorkItemButton(const CreateWorkItemButtonProps& props) {
  using namespace ui;
  return action_button(
      {"border-emerald-200 bg-emerald-50 text-emerald-700 hover:bg-emerald-100", "add_task", "Create Work Item",
       "surface-create-work-item"},
      [mode = props.surface_mode, a = props.artifact, ws = props.ws](Event&) {
        // The source is put together at the click, so it carries the mode current at that moment,
        // not the one from the last render. The artifact fields come from the copy captured when
        // the button was built.
        SurfaceSource source{mode.peek(), a.kind, a.label, a.domain, a.conversation_id, a.id};
        ui::spawn_app([source = std::move(source), ws]() { return create_work_item_from_surface_task(source, ws); });
      });
}

}  // namespace kestrune::screens::work_items
