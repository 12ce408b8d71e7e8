// A workspace session: one artifact or one work item opened as a tab above
// the chat. Its key text is its identity; an artifact and a work item with
// the same id are two sessions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::screens {

struct WorkspaceSelection {
  enum class Kind { kArtifact, kWorkItem };
  Kind kind = Kind::kArtifact;
  int64_t id = 0;

  static WorkspaceSelection artifact(int64_t id) { return {Kind::kArtifact, id}; }
  static WorkspaceSelection work_item(int64_t id) { return {Kind::kWorkItem, id}; }
  friend bool operator==(const WorkspaceSelection&, const WorkspaceSelection&) = default;
};

// "artifact:{id}" or "work-item:{id}".
std::string workspace_selection_key(const WorkspaceSelection& selection);

// Appends the selection unless a session with its key is open; returns the key.
std::string push_workspace_selection(std::vector<WorkspaceSelection>& sessions, const WorkspaceSelection& selection);

}  // namespace kestrune::screens
