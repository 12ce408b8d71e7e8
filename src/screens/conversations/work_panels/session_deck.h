// The open workspace sessions above the chat: a tab per opened artifact or
// work item, and the active session's panel below the tabs. With no choice
// made, the first tab is the active one; a session whose row has left the
// loaded lists shows a box saying so.
#pragma once

#include "backend/work_items.h"
#include "screens/conversations/work_panels/panel_slots.h"
#include "screens/workspace/workspace_selection.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::conversations {

struct WorkspaceSessionDeckProps {
  std::vector<WorkspaceSelection> sessions;  // a snapshot of the open sessions
  std::vector<backend::ArtifactRecord> artifacts;
  std::vector<backend::WorkItemRecord> work_items;
  WorkspaceState ws;  // the open-sessions and active-key signals, and what the panels take
  OpenPathAction open_path;
  bool operator==(const WorkspaceSessionDeckProps&) const = default;
};
ui::Element WorkspaceSessionDeck(const WorkspaceSessionDeckProps& props);

struct WorkspaceSessionTabProps {
  WorkspaceSelection selection;
  std::vector<WorkspaceSelection> sessions;
  std::vector<backend::ArtifactRecord> artifacts;
  std::vector<backend::WorkItemRecord> work_items;
  std::optional<std::string> active_key;  // resolved
  OpenSessions open_sessions;
  ActiveSessionKey active_session_key;
  bool operator==(const WorkspaceSessionTabProps&) const = default;
};
ui::Element WorkspaceSessionTab(const WorkspaceSessionTabProps& props);

// The row's title or label, else "Work Item {id}" / "Artifact {id}".
std::string session_tab_label(const WorkspaceSelection& selection,
                              const std::vector<backend::ArtifactRecord>& artifacts,
                              const std::vector<backend::WorkItemRecord>& work_items);

}  // namespace kestrune::screens::conversations
