/*
 * Turns the screen's session buttons into writes of the stored session state, note and approval.
 * The plain functions do the writing on a connection, and the coroutines hand them to db::run, so
 * the signal and the settings resource are touched only after the awaited job has finished. The
 * stored settings are the one state shared between operations; no session state is kept here.
 */
#include "screens/computer/operations.h"

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "db/async.h"
#include "tools/desktop/computer_gate.h"

namespace kestrune::screens::computer {

namespace {

constexpr std::string_view kObservingNote =
    "Observation mode enabled. Kestrune should inspect the desktop state and propose actions without executing them.";
constexpr std::string_view kApprovalNote =
    "Approval-required session started. Kestrune may plan and request permission before each desktop action.";
constexpr std::string_view kPauseNote =
    "Computer supervision paused. No further desktop actions should execute until resumed.";
constexpr std::string_view kStopNote =
    "Emergency stop engaged. Kestrune should not take any desktop action until the session is reset.";
constexpr std::string_view kRejectNote =
    "Pending computer action was rejected. Kestrune should propose a new action before trying again.";

// Pause and stop: every step runs, whatever the one before did.
void halt(db::Connection& conn, std::string_view state, std::string_view note) {
  (void)backend::set_setting(conn, backend::setting::kComputerSessionState, state);
  (void)backend::set_setting(conn, backend::setting::kComputerSessionNote, note);
  (void)backend::clear_computer_approval(conn);
}

}  // namespace

// A failed read yields an empty list, so the caller cannot tell it from a store without
// supervisors.
ui::Task<std::vector<backend::SupervisorRecord>> load_computer_supervisors(db::Database db) {
  auto read = [](db::Connection& c) {
    auto rows = backend::list_supervisors(c);
    return rows ? std::move(*rows) : std::vector<backend::SupervisorRecord>{};
  };
  co_return co_await db::run(db, read);
}

void run_session_operation(db::Connection& conn, SessionOperation op, const Clock& clock) {
  // Failures are dropped: the screen reloads and shows what is stored.
  switch (op) {
    case SessionOperation::kObserve:
      (void)backend::set_computer_session(conn, "observing", kObservingNote, clock);
      return;
    case SessionOperation::kApprovalSession:
      (void)backend::set_computer_session(conn, "approval_session", kApprovalNote, clock);
      return;
    case SessionOperation::kTrustedSession: {
      // An unreadable store announces what the defaults would give; the gate itself refuses then.
      auto stored = backend::read_computer_supervision(conn);
      // Built before the state is written. Under a mode whose actions still wait, it reads
      // "Trusted computer session started, but the mode is Approval Required: acting actions still
      // wait for approval."
      const std::string note = trusted_session_note(stored ? *stored : backend::ComputerSupervision{});
      (void)backend::set_computer_session(conn, "trusted_session", note, clock);
      return;
    }
    case SessionOperation::kEnd:
      (void)backend::set_computer_session(conn, "idle", backend::kIdleSessionNote, clock);
      return;
    case SessionOperation::kPause:
      // Goes through halt, not set_computer_session, so a failed state write cannot keep a pending
      // approval from being cleared.
      halt(conn, "paused", kPauseNote);
      return;
    case SessionOperation::kEmergencyStop:
      halt(conn, "emergency_stopped", kStopNote);
      return;
  }
}

void reject_pending(db::Connection& conn) {
  // If the clear fails the note stays as it was; otherwise it would announce a rejection while the
  // approval is still stored. The session state is not touched.
  if (backend::clear_computer_approval(conn))
    (void)backend::set_setting(conn, backend::setting::kComputerSessionNote, kRejectNote);
}

ui::Task<void> session_task(db::Database db, SessionOperation op, Settings settings) {
  auto job = [op](db::Connection& c) { run_session_operation(c, op); };
  co_await db::run(db, job);
  // Restarting before the await could reread the settings as they were before the writes.
  settings.restart();
}

ui::Task<void> approve_computer_action_task(db::Database db, std::string tool, std::string action, Settings settings,
                                            ui::Signal<std::string> message) {
  // The job owns both strings, since it runs on the worker. The clock is read when the job runs,
  // not when the button is pressed.
  auto job = [tool = std::move(tool), action = std::move(action)](db::Connection& c) {
    return tools::approve_pending_action(c, tool, action, Clock::system().wall_ms());
  };
  auto answer = co_await db::run(db, std::move(job));
  // A pending action that changed is worth words; a refusal shows as the
  // closed box's reason, a failed write in the reload.
  const bool changed = answer && answer->kind == tools::ApprovalAnswer::Kind::kChanged;
  // Every other outcome sets an empty text, which removes a message left by an earlier attempt.
  message.set(changed ? std::string(kPendingChangedMessage) : std::string());
  settings.restart();
}

ui::Task<void> reject_computer_action_task(db::Database db, Settings settings, ui::Signal<std::string> message) {
  auto job = [](db::Connection& c) { reject_pending(c); };
  co_await db::run(db, job);
  message.set(std::string());
  settings.restart();
}

}  // namespace kestrune::screens::computer
