// The road of one chat message: the submit handler takes what the composer
// and the screen hold and starts the send task, which stores the conversation,
// the message and its files, names a new conversation, awaits the engine and
// stores the reply; Stop abandons the task and marks the conversation's
// running run as cancelled. Failures end the road quietly.
//
// A send belongs to the application, not to the screen: leaving the screen
// loses neither the run nor the reply. After every await the task checks that
// it was not abandoned before it touches any state, and it gives up the
// running-send handle and the reply-pending flag only while they are its own.
#pragma once

#include "db/database.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::conversations {

struct PendingAttachment {
  std::string name;
  std::string content_type;
  std::string bytes;
  friend bool operator==(const PendingAttachment&, const PendingAttachment&) = default;
};

// What a running send has done so far, shared by the task and Stop.
struct SendProgress {
  std::optional<int64_t> conversation_id;
  bool stored = false;  // the user's message is in the database
  // What the composer gave up, for Stop to hand back while nothing is stored.
  std::string text;
  std::vector<PendingAttachment> files;
  std::vector<backend::ArtifactRecord> artifacts;
};

struct RunningSend {
  uint64_t id = 0;
  ui::TaskHandle handle;
  std::shared_ptr<SendProgress> progress;
  friend bool operator==(const RunningSend&, const RunningSend&) = default;
};

// The composer's own state.
struct ComposerState {
  ui::Signal<std::string> text;
  ui::Signal<std::vector<PendingAttachment>> pending;
  ui::Signal<std::optional<RunningSend>> running;
  // Names of picked files refused as too large, shown until the next pick or send.
  ui::Signal<std::vector<std::string>> refused;
  // Why picked files of the last send were not stored, shown until the next send.
  ui::Signal<std::vector<std::string>> unstored;
  friend bool operator==(const ComposerState&, const ComposerState&) = default;
};

// Enter or the send button. Refuses a blank text and a pending reply.
void chat_submit(const WorkspaceState& ws, const ComposerState& cs, bool first_message);
// The stop button: abandons this composer's running send, if any.
void stop_generation(const WorkspaceState& ws, const ComposerState& cs);

ui::Task<void> cancel_run_task(db::Database db, int64_t conversation_id);

}  // namespace kestrune::screens::conversations
