// A queued work item made from an artifact surface: the mode's preset prompt,
// with the artifacts selected for the next prompt as its sources. The
// selection alone decides the sources (an empty one gives "[]"); every click
// makes a new work item, which then opens in the workspace.
#pragma once

#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::screens::work_items {

// What the click captures of the artifact, at the moment of the click.
struct SurfaceSource {
  std::string mode;
  std::string kind;
  std::string label;
  std::optional<std::string> domain;
  int64_t conversation_id = 0;
};

// "{Mode}: {label}", the mode humanized.
std::string surface_work_item_title(std::string_view mode, std::string_view label);

ui::Task<void> create_work_item_from_surface_task(SurfaceSource source, WorkspaceState ws);

}  // namespace kestrune::screens::work_items
