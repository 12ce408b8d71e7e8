// A queued work item made from an artifact surface: the mode's preset prompt,
// with the artifact it is made from as its first source, then the other
// artifacts selected for the next prompt. The sources are stored with the
// work item, so every run of it carries them; every click makes a new work
// item, which then opens in the workspace.
#pragma once

#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::work_items {

// What the click captures of the artifact, at the moment of the click.
struct SurfaceSource {
  std::string mode;
  std::string kind;
  std::string label;
  std::optional<std::string> domain;
  int64_t conversation_id = 0;
  int64_t artifact_id = 0;
};

// The artifact itself, then the selected ones in their order, each id once.
std::vector<int64_t> surface_source_ids(int64_t artifact_id, const std::vector<backend::ArtifactRecord>& selected);

// "{Mode}: {label}", the mode humanized.
std::string surface_work_item_title(std::string_view mode, std::string_view label);

ui::Task<void> create_work_item_from_surface_task(SurfaceSource source, WorkspaceState ws);

}  // namespace kestrune::screens::work_items
