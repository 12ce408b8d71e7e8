// The strip above the composer while artifacts are chosen as context for the
// next message: one card per chosen artifact (with an image preview for
// pictures the program produced), a control that clears the choice, and
// suggested prompts that fit it. A suggestion only fills the composer.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {

struct ArtifactSuggestion {
  std::string_view label;
  std::string_view icon;
  std::string_view prompt;
};
// The suggestions for a choice: by its size, and for one artifact by its kind.
std::vector<ArtifactSuggestion> artifact_suggestions(const std::vector<backend::ArtifactRecord>& selected);

// The pill's words: the trimmed domain (else "general") with "_" as spaces.
std::string artifact_domain_label(const std::optional<std::string>& domain);

using SelectedArtifacts = ui::Signal<std::vector<backend::ArtifactRecord>>;

void on_remove_workspace_artifact(const SelectedArtifacts& selected, int64_t artifact_id);
void on_clear_workspace_artifacts(const SelectedArtifacts& selected);
void on_artifact_quick_prompt(const ui::Signal<std::optional<std::string>>& composer_prefill, std::string prompt);

struct ArtifactWorkspaceCardProps {
  backend::ArtifactRecord artifact;
  SelectedArtifacts selected_artifacts;
  bool operator==(const ArtifactWorkspaceCardProps&) const = default;
};
ui::Element ArtifactWorkspaceCard(const ArtifactWorkspaceCardProps& props);

struct ArtifactWorkspaceSurfaceProps {
  WorkspaceState ws;
  bool operator==(const ArtifactWorkspaceSurfaceProps&) const = default;
};
// Nothing while no artifact is chosen.
ui::Element ArtifactWorkspaceSurface(const ArtifactWorkspaceSurfaceProps& props);

}  // namespace kestrune::screens::conversations
