// The artifact workbench: the inspector the conversations screen's deck
// shows for an active artifact session, keyed by the session key so that
// each artifact mounts its own panel (its own preview and first surface
// mode):
//
//   keyed(key, component(ArtifactWorkbenchPanel, ArtifactWorkbenchPanelProps{artifact, ws, open_path}))
//
// Inside it, the surfaces turn the artifact into a targeted task and the
// utilities select it, seed the composer, open the file or copy its path or
// content.
#pragma once

#include "backend/work_items.h"
#include "screens/work_items/artifact_cards.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <string>
#include <vector>

namespace kestrune::screens::work_items {

struct ArtifactWorkbenchPanelProps {
  backend::ArtifactRecord artifact;
  WorkspaceState ws;
  OpenPathCallback open_path;
  bool operator==(const ArtifactWorkbenchPanelProps&) const = default;
};
ui::Element ArtifactWorkbenchPanel(const ArtifactWorkbenchPanelProps& props);

// "compare" when another artifact is selected, else "summary".
std::string initial_surface_mode(const std::vector<backend::ArtifactRecord>& selected, int64_t artifact_id);

struct WorkbenchSurfacesProps {
  backend::ArtifactRecord artifact;
  std::vector<std::string> other_labels;
  ui::Signal<std::string> surface_mode;
  WorkspaceState ws;
  bool compare_available = false;
  bool operator==(const WorkbenchSurfacesProps&) const = default;
};
ui::Element WorkbenchSurfaces(const WorkbenchSurfacesProps& props);

struct ArtifactSurfaceModeButtonProps {
  std::string label;
  std::string icon;
  std::string key;
  ui::Signal<std::string> surface_mode;
  bool operator==(const ArtifactSurfaceModeButtonProps&) const = default;
};
ui::Element ArtifactSurfaceModeButton(const ArtifactSurfaceModeButtonProps& props);

struct ArtifactTaskSurfaceProps {
  backend::ArtifactRecord artifact;
  std::string mode;
  std::vector<std::string> other_labels;
  ui::Signal<std::optional<std::string>> composer_input;
  bool operator==(const ArtifactTaskSurfaceProps&) const = default;
};
ui::Element ArtifactTaskSurface(const ArtifactTaskSurfaceProps& props);

struct CreateWorkItemButtonProps {
  backend::ArtifactRecord artifact;
  ui::Signal<std::string> surface_mode;
  WorkspaceState ws;
  bool operator==(const CreateWorkItemButtonProps&) const = default;
};
ui::Element CreateWorkItemButton(const CreateWorkItemButtonProps& props);

struct WorkbenchUtilitiesProps {
  backend::ArtifactRecord artifact;
  WorkspaceState ws;
  OpenPathCallback open_path;
  bool is_selected = false;
  bool others_selected = false;
  bool operator==(const WorkbenchUtilitiesProps&) const = default;
};
ui::Element WorkbenchUtilities(const WorkbenchUtilitiesProps& props);

}  // namespace kestrune::screens::work_items
