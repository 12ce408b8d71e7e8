/*
 * Builds one artifact card from a header and a body that share the same record. The card starts
 * the preview load and reads the workspace signals to decide whether the artifact is selected or
 * open, then hands the results down as plain props.
 */
#include "screens/work_items/artifact_cards.h"

#include "screens/workspace/image_preview.h"

namespace kestrune::screens::work_items {

ui::Resource<std::optional<std::string>> use_artifact_preview(const backend::ArtifactRecord& artifact) {
  // Kind, path and MIME type are captured by value, so the loader does not depend on the artifact
  // reference still being valid when it runs.
  return ui::use_resource(
      [kind = artifact.kind, path = artifact.file_path, mime = preview_mime_type(artifact.content_type)] {
        return load_image_preview(kind, path, mime);
      });
}

ui::Element ArtifactCard(const ArtifactCardProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  auto preview = use_artifact_preview(a);
  const bool is_selected = is_artifact_selected(props.ws.selected_artifacts(), a.id);
  const auto& active = props.ws.workspace_artifact();
  // Compared by id, so a session opened from an older copy of the record still marks this card.
  const bool is_active = active && active->id == a.id;
  return div(cls(is_active ? "rounded-2xl border px-4 py-3 space-y-3 transition-all border-blue-200 bg-blue-50/60 "
                             "shadow-sm"
                           : "rounded-2xl border px-4 py-3 space-y-3 transition-all border-slate-200 bg-slate-50/80"),
             test_id("artifact-card"),
             component(ArtifactCardHeader, ArtifactCardHeaderProps{a, props.ws, is_selected, is_active}),
             component(ArtifactCardBody, ArtifactCardBodyProps{a, preview, props.open_path}));
}

}  // namespace kestrune::screens::work_items
