// The conversations screen's state, as one bundle of handles that the screen
// hands to the views inside it (chat input, message list, workspace panels).
// Every member is a handle: copies share the state, and two bundles compare
// equal exactly when they hold the same handles.
#pragma once

#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/work_items.h"
#include "db/database.h"
#include "screens/workspace/workspace_selection.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::llm {
class Client;
}

namespace kestrune::screens {

// The user's message of the running send, shown before (and until) its stored
// copy loads: once a loaded list holds the row `stored_id`, the copy is shown
// in its place, never both.
struct PendingUserMessage {
  backend::MessageRecord message;
  uint64_t send_id = 0;
  std::optional<int64_t> stored_id;  // the stored copy's row, once written
  friend bool operator==(const PendingUserMessage&, const PendingUserMessage&) = default;
};

// A reply that the engine gave but the database did not take: shown with the
// reason in place of the stored message, until the next send.
struct UnstoredReply {
  int64_t conversation_id = 0;
  std::string reply;
  std::string reason;
  friend bool operator==(const UnstoredReply&, const UnstoredReply&) = default;
};

// The stored copy takes the shown one's place once it is listed with every
// file the shown one has: a list loaded after the message was written but
// before its files were would show it without them.
inline bool stored_copy_listed(const PendingUserMessage& pending, const std::vector<backend::MessageRecord>& listed) {
  if (!pending.stored_id) return false;
  for (const auto& m : listed) {
    if (m.id == *pending.stored_id) return m.attachments.size() >= pending.message.attachments.size();
  }
  return false;
}

// The work item run the chat's Stop would cancel: the item as it was before
// the run (its state to go back to) and the task running it.
struct RunningWorkItem {
  int64_t work_item_id = 0;
  int64_t conversation_id = 0;
  std::string previous_status;
  std::optional<std::string> previous_metadata;
  uint64_t shown_id = 0;  // its message in `pending_user_message`
  ui::TaskHandle handle;
  friend bool operator==(const RunningWorkItem&, const RunningWorkItem&) = default;
};

// How many of the conversation's latest runs the trace panel lists.
inline constexpr int64_t kRunListLimit = 10;

struct WorkspaceState {
  explicit WorkspaceState(db::Database db) : database(std::move(db)) {}

  db::Database database;
  std::shared_ptr<llm::Client> llm_client;

  ui::Signal<std::optional<int64_t>> selected_conversation_id;
  ui::Resource<std::vector<backend::ConversationSummary>> conversations;
  ui::Resource<std::vector<backend::MessageRecord>> messages;
  ui::Signal<std::vector<backend::MessageRecord>> message_list;
  ui::Signal<std::optional<PendingUserMessage>> pending_user_message;
  ui::Signal<std::optional<UnstoredReply>> unstored_reply;
  ui::Signal<std::vector<backend::ArtifactRecord>> selected_artifacts;
  ui::Signal<std::optional<backend::ArtifactRecord>> workspace_artifact;
  ui::Signal<std::optional<backend::WorkItemRecord>> workspace_work_item;
  ui::Signal<std::vector<WorkspaceSelection>> open_sessions;
  ui::Signal<std::optional<std::string>> active_session_key;
  ui::Signal<std::optional<std::string>> composer_prefill;
  ui::Signal<bool> is_generating;
  ui::Signal<std::optional<RunningWorkItem>> work_item_run;  // absent while no work item runs
  ui::Signal<std::optional<int64_t>> selected_trace_run_id;
  // The polled loaders: restarting one reloads its list, which is written
  // only when it changed, so a refresh that finds nothing new renders nothing.
  ui::Resource<void> runs_loader;
  ui::Signal<std::optional<std::vector<backend::ExecutionRunRecord>>> runs;  // absent until loaded
  ui::Resource<void> events_loader;
  ui::Signal<std::optional<std::vector<backend::ExecutionEventRecord>>> events;
  ui::Resource<void> artifacts_loader;
  ui::Signal<std::optional<std::vector<backend::ArtifactRecord>>> artifacts;  // newest first, at most 12
  ui::Resource<void> work_items_loader;
  ui::Signal<std::optional<std::vector<backend::WorkItemRecord>>> work_items;  // latest updated first, at most 20
  ui::Resource<void> work_item_events_loader;
  // Of `workspace_work_item`, newest first, at most 24.
  ui::Signal<std::optional<std::vector<backend::WorkItemEventRecord>>> work_item_events;
  // Bumped by every pass of the refresh loop, for views with loaders of their own.
  ui::Signal<uint64_t> refresh_tick;
  // The polling loop of the lists above; a reload on the screen's own events
  // restarts it, so that its cadence counts from there (workspace_refresh.h).
  ui::Resource<void> refresh_cadence;

  friend bool operator==(const WorkspaceState&, const WorkspaceState&) = default;
};

}  // namespace kestrune::screens
