#include "screens/workspace/workspace_selection.h"

namespace kestrune::screens {

std::string workspace_selection_key(const WorkspaceSelection& selection) {
  const char* prefix = selection.kind == WorkspaceSelection::Kind::kArtifact ? "artifact:" : "work-item:";
  return prefix + std::to_string(selection.id);
}

std::string push_workspace_selection(std::vector<WorkspaceSelection>& sessions, const WorkspaceSelection& selection) {
  std::string key = workspace_selection_key(selection);
  for (const auto& s : sessions) {
    if (workspace_selection_key(s) == key) return key;
  }
  sessions.push_back(selection);
  return key;
}

}  // namespace kestrune::screens
