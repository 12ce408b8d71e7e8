/*
 * Keeps one tab per session and works out which tab is active. Sessions are compared by the text
 * from workspace_selection_key, so pushing, resolving and closing agree on identity. The list and
 * the active key are separate signals, which closing a tab updates in that order.
 */
#include "screens/workspace/workspace_selection.h"

#include <utility>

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

std::optional<std::string> resolve_active_session_key(const std::optional<std::string>& active,
                                                      const std::vector<WorkspaceSelection>& open) {
  // A chosen key wins even when no session in the list carries it.
  if (active) return active;
  if (!open.empty()) return workspace_selection_key(open.front());
  return std::nullopt;
}

void on_session_tab_select(const ActiveSessionKey& active, std::string key) { active.set(std::move(key)); }

void on_session_tab_close(const std::vector<WorkspaceSelection>& snapshot, const std::string& key,
                          const OpenSessions& open, const ActiveSessionKey& active) {
  std::optional<std::string> successor;
  for (const auto& s : snapshot) {
    if (std::string k = workspace_selection_key(s); k != key) {
      successor = std::move(k);
      break;
    }
  }
  open.with_mut([&](std::vector<WorkspaceSelection>& list) {
    std::erase_if(list, [&](const WorkspaceSelection& s) { return workspace_selection_key(s) == key; });
  });
  // Closing a background tab leaves the active key alone. Closing an active artifact:3 with
  // work-item:3 also in the snapshot activates work-item:3.
  if (active.peek() == key) active.set(std::move(successor));
}

}  // namespace kestrune::screens
