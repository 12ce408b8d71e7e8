// The road of one chat message: the submit handler takes what the composer
// and the screen hold and starts the send task, which stores the conversation,
// the message and its files, names a new conversation (a task of its own that
// runs beside the engine), awaits the engine and stores the reply; Stop
// abandons the task and marks the conversation's running run as cancelled.
// Failures end the road quietly.
//
// A send belongs to the application, not to the screen: leaving the screen
// loses neither the run nor the reply. After every await the task checks that
// it was not abandoned before it touches any state, and it gives up the
// running-send handle and the reply-pending flag only while they are its own.
#pragma once

#include "db/database.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {

struct PendingAttachment {
  std::string name;
  std::string content_type;
  std::string bytes;
  uint64_t chip_key = 0;  // the chip's identity while it waits (names may repeat)
  friend bool operator==(const PendingAttachment&, const PendingAttachment&) = default;
};

// Who decides the fate of the user's message: the store job claims it when it
// runs, Stop withdraws it while it is still queued. Whichever comes first wins,
// so a stopped send is never both handed back and stored.
enum class FirstWrite : int { kQueued, kClaimed, kWithdrawn };

// What a running send has done so far, shared by the task and Stop.
struct SendProgress {
  std::optional<int64_t> conversation_id;
  std::atomic<FirstWrite> first_write{FirstWrite::kQueued};  // read on the database worker too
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
  // Set by a Stop that came after the message was stored, until the next send.
  ui::Signal<std::string> stop_notice;
  friend bool operator==(const ComposerState&, const ComposerState&) = default;
};

// Enter or the send button. Refuses a blank text and a pending reply.
void chat_submit(const WorkspaceState& ws, const ComposerState& cs, bool first_message);
inline constexpr std::string_view kStoppedAfterStore = "Stopped. Your message is kept without a reply.";

// The stop button: abandons this composer's running send, if any (else the
// running work item's run). A message still queued for the database is
// withdrawn and handed back; one already stored stays, and the composer says so.
void stop_generation(const WorkspaceState& ws, const ComposerState& cs);

// Marks the conversation's running run cancelled, then reloads the trace.
ui::Task<void> cancel_run_task(WorkspaceState ws, int64_t conversation_id);

}  // namespace kestrune::screens::conversations
