// The recent-artifacts panel and its cards. The conversations screen places
// the panel in its side column with its 12 newest artifacts:
//
//   component(RecentArtifactsPanel, RecentArtifactsPanelProps{artifacts, ws, open_path})
//
// `open_path` is the screen's open-path callback (it opens a file with the
// desktop's default program, off the UI thread). Each card loads its image
// preview once, on the blocking pool.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"
#include "ui/element.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::work_items {

using OpenPathCallback = ui::Callback<void(std::string)>;

// Removes the artifact from the selection (by id) or appends it at the end.
void toggle_artifact_selection(const ui::Signal<std::vector<backend::ArtifactRecord>>& selected,
                               const backend::ArtifactRecord& artifact);
bool is_artifact_selected(const std::vector<backend::ArtifactRecord>& selected, int64_t id);

struct ArtifactKindBadgeProps {
  std::string kind;
  bool operator==(const ArtifactKindBadgeProps&) const = default;
};
ui::Element ArtifactKindBadge(const ArtifactKindBadgeProps& props);

struct RecentArtifactsPanelProps {
  std::vector<backend::ArtifactRecord> artifacts;
  WorkspaceState ws;
  OpenPathCallback open_path;
  bool operator==(const RecentArtifactsPanelProps&) const = default;
};
ui::Element RecentArtifactsPanel(const RecentArtifactsPanelProps& props);

struct ArtifactCardProps {
  backend::ArtifactRecord artifact;
  WorkspaceState ws;
  OpenPathCallback open_path;
  bool operator==(const ArtifactCardProps&) const = default;
};
ui::Element ArtifactCard(const ArtifactCardProps& props);

struct ArtifactCardHeaderProps {
  backend::ArtifactRecord artifact;
  WorkspaceState ws;
  bool is_selected = false;
  bool is_active = false;
  bool operator==(const ArtifactCardHeaderProps&) const = default;
};
ui::Element ArtifactCardHeader(const ArtifactCardHeaderProps& props);

struct ArtifactCardBodyProps {
  backend::ArtifactRecord artifact;
  ui::Resource<std::optional<std::string>> preview;
  OpenPathCallback open_path;
  bool operator==(const ArtifactCardBodyProps&) const = default;
};
ui::Element ArtifactCardBody(const ArtifactCardBodyProps& props);

// The artifact's image preview, loaded once per mounted view (reads no signal).
ui::Resource<std::optional<std::string>> use_artifact_preview(const backend::ArtifactRecord& artifact);

}  // namespace kestrune::screens::work_items
