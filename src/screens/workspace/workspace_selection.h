// A workspace session: one artifact or one work item opened as a tab above
// the chat. Its key text is its identity; an artifact and a work item with
// the same id are two sessions.
#pragma once

#include "ui/reactive.h"

#include <cstdint>
#include <optional>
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

using OpenSessions = ui::Signal<std::vector<WorkspaceSelection>>;
using ActiveSessionKey = ui::Signal<std::optional<std::string>>;

// The key the deck shows as active: the chosen one, else the first open
// session's, else none.
std::optional<std::string> resolve_active_session_key(const std::optional<std::string>& active,
                                                      const std::vector<WorkspaceSelection>& open);

// A tab's label was clicked: its session becomes the active one.
void on_session_tab_select(const ActiveSessionKey& active, std::string key);
// A tab's close button: every session with the key leaves the list; when it
// was the active one, the first other session of the snapshot the tab was
// drawn with becomes active (none when there is no other). The list is
// released before the key is touched.
void on_session_tab_close(const std::vector<WorkspaceSelection>& snapshot, const std::string& key,
                          const OpenSessions& open, const ActiveSessionKey& active);

}  // namespace kestrune::screens
