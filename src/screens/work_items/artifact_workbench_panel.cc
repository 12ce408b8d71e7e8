/*
 * Builds the inspector for one open artifact: heading, badges, preview and step text, then the
 * task surfaces and the utilities. A single pass over the shared selection yields whether this
 * artifact is selected and the labels of the others, and both child components are fed from that.
 * The surface mode is a signal owned by the panel and passed to the surfaces.
 */
#include "screens/work_items/artifact_workbench.h"

#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

namespace kestrune::screens::work_items {

// The artifact's own entry does not count: for artifact 7, a selection of 7 alone gives "summary",
// while 7 and 9 give "compare".
std::string initial_surface_mode(const std::vector<backend::ArtifactRecord>& selected, int64_t artifact_id) {
  for (const auto& a : selected) {
    if (a.id != artifact_id) return "compare";
  }
  return "summary";
}

ui::Element ArtifactWorkbenchPanel(const ArtifactWorkbenchPanelProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  const auto& ws = props.ws;
  auto preview = use_artifact_preview(a);
  // Peeks, because the selection only decides the starting mode; later changes to the selection do
  // not switch the surface the user is on.
  auto surface_mode = use_signal<std::string>([&] { return initial_surface_mode(ws.selected_artifacts.peek(), a.id); });

  // Read by calling the signal, unlike the peek above, so the panel renders again and its labels
  // and flags follow the selection.
  const auto& selected = ws.selected_artifacts();
  bool is_selected = false;
  std::vector<std::string> other_labels;
  for (const auto& s : selected) {
    if (s.id == a.id) {
      is_selected = true;
    } else {
      other_labels.push_back(s.label);
    }
  }
  // Worked out before the labels are moved into the surfaces' props below; after that move the
  // vector could no longer be relied on to answer this.
  const bool others_selected = !other_labels.empty();

  Element domain;
  if (!blank(a.domain)) {
    domain = pill(humanize_label(*a.domain), "border-violet-200 bg-violet-50 text-violet-700", "artifact-domain");
  }
  Element image;
  if (a.kind == "image") image = image_preview_block(preview.value(), a.label);
  Element step;
  if (!blank(a.step_text)) {
    step = p(cls("whitespace-pre-wrap break-words text-sm text-slate-600"), test_id("artifact-step-text"),
             Str(*a.step_text));
  }
  return div(
      cls("space-y-4 rounded-3xl border border-slate-200 bg-white p-5 shadow-sm"), test_id("artifact-workbench-panel"),
      div(caption("Artifact Inspector"),
          h2(cls("text-lg font-bold text-slate-900 break-words"), test_id("artifact-workbench-label"), Str(a.label)),
          p(cls("text-sm text-slate-500"),
            "Inspect this artifact, reuse it in the next prompt, or turn it into a more targeted task.")),
      div(cls("flex flex-wrap items-center gap-2"), component(ArtifactKindBadge, ArtifactKindBadgeProps{a.kind}),
          std::move(domain),
          span(cls("text-[10px] font-semibold text-slate-400"), test_id("artifact-created-at"),
               a.created_at.format("%Y-%m-%d %H:%M"))),
      std::move(image), std::move(step),
      component(WorkbenchSurfaces,
                WorkbenchSurfacesProps{a, std::move(other_labels), surface_mode, ws, others_selected}),
      component(WorkbenchUtilities, WorkbenchUtilitiesProps{a, ws, props.open_path, is_selected, others_selected}));
}

}  // namespace kestrune::screens::work_items
