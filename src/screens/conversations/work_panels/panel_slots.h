// The places where the work-item and artifact views sit inside the chat
// workspace: the active session's panel in the deck, the body of a workboard
// card and the recent-artifacts side panel. Each is one function taking the
// workspace bundle and the record, so a fuller view can take its place alone.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrune::screens::conversations {

using OpenPathAction = ui::Callback<void(std::string)>;

ui::Element work_item_session_panel(const WorkspaceState& ws, const backend::WorkItemRecord& item,
                                    const OpenPathAction& open_path);
ui::Element artifact_session_panel(const WorkspaceState& ws, const backend::ArtifactRecord& artifact,
                                   const OpenPathAction& open_path);
ui::Element work_item_card_body(const WorkspaceState& ws, const backend::WorkItemRecord& item, bool selected);
ui::Element recent_artifacts_slot(const WorkspaceState& ws, const std::vector<backend::ArtifactRecord>& artifacts,
                                  const OpenPathAction& open_path);

}  // namespace kestrune::screens::conversations
