// The strip under the chat: the composer, the computer supervision mode and session with the approve/reject box of a
// desktop action waiting for approval, and a one-line status. Its supervision loader reloads after its own changes and,
// while a reply is pending, with every refresh of the screen (and once when the reply ends), so that an action the
// engine holds for approval shows here.
#pragma once

#include "backend/computer_session.h"
#include "db/database.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"
#include "ui/element.h"

#include <string>

namespace kestrune::screens::conversations {

struct ChatInputProps {
  WorkspaceState ws;
  bool first_message = false;
  bool operator==(const ChatInputProps&) const = default;
};
ui::Element ChatInput(const ChatInputProps& props);

// What the next prompt works with, shown above the strip: the active work item
// and the selected artifacts. Nothing when neither is set.
struct ChatContextPanelsProps {
  WorkspaceState ws;
  bool operator==(const ChatContextPanelsProps&) const = default;
};
ui::Element ChatContextPanels(const ChatContextPanelsProps& props);

// What the strip reads, in one visit: the supervision settings it shows and
// on which the gate decides whether it offers Approve.
ui::Task<backend::ComputerSupervision> load_supervision_state(db::Database db);

}  // namespace kestrune::screens::conversations
