// The computer-control screen's loaders and tasks. Every task performs its
// writes on the database worker, drops the outcome (the reload shows what is
// stored) and restarts the settings resource. Session starts stop at the
// first failing write; pause and emergency stop run all three steps; a
// rejection writes its note only after the approval was cleared; approval
// arms the gate only for the action the operator was shown.
#pragma once

#include "backend/supervisors_planners.h"
#include "core/clock.h"
#include "db/database.h"
#include "screens/computer/posture.h"
#include "screens/status_parts/settings_io.h"
#include "ui/async.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::computer {

using Settings = ui::Resource<SettingsMap>;

inline constexpr std::string_view kPendingChangedMessage = "The pending action changed; review it before approving.";

ui::Task<std::vector<backend::SupervisorRecord>> load_computer_supervisors(db::Database db);

enum class SessionOperation { kObserve, kApprovalSession, kTrustedSession, kEnd, kPause, kEmergencyStop };

// Runs one session operation on the connection (tests call it directly).
void run_session_operation(db::Connection& conn, SessionOperation op, const Clock& clock = Clock::system());
// Rejects whatever is pending: clears the approval, then writes the note.
void reject_pending(db::Connection& conn);

ui::Task<void> session_task(db::Database db, SessionOperation op, Settings settings);
// Sets `message` when the pending action is no longer the one shown (nothing is then armed).
ui::Task<void> approve_computer_action_task(db::Database db, std::string tool, std::string action, Settings settings,
                                            ui::Signal<std::string> message);
ui::Task<void> reject_computer_action_task(db::Database db, Settings settings, ui::Signal<std::string> message);

}  // namespace kestrune::screens::computer
