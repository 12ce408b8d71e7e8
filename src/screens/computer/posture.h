// What the computer-control screen says about the stored guardrails and
// session, derived on every render. Where a text would promise more than the
// computer-control gate does, it follows the gate (desktop_gate_outlook): the
// posture texts of the two approval-based modes, a trusted session under a
// mode that does not trust, and an active session past its bounds.
#pragma once

#include "backend/computer_session.h"
#include "screens/status_parts/computer_approval.h"
#include "screens/status_parts/settings_io.h"
#include "tools/desktop/computer_gate.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::screens::computer {

using backend::ComputerSupervision;
using screens::SettingsMap;

std::string_view posture_text(std::string_view mode);
// The drop-down's text for a mode ("Approval Required"); empty for others.
std::string_view mode_label(std::string_view mode);
// The drop-down's options: observing first, then the chat strip's order.
inline constexpr backend::SupervisionMode kPageModeOrder[] = {
    backend::SupervisionMode::kObserveOnly, backend::SupervisionMode::kApprovalRequired,
    backend::SupervisionMode::kSessionTrusted, backend::SupervisionMode::kTrustedAutoRun};
// Every "_" as a space.
std::string display_form(std::string_view value);

struct SessionView {
  std::string label;
  std::string next_step;
  std::string description;
  // The gate's reason when acting actions are refused by the session's
  // bounds (time-out, budget, an unreadable guardrail number); empty otherwise.
  std::string refusal;
  // What the gate does with a new acting action now; the words above are
  // picked from it.
  tools::GateOutcome::Verdict acting = tools::GateOutcome::Verdict::kWaitForApproval;
};
// From the settings and the gate's outlook on them (desktop_gate_outlook).
SessionView session_view(const ComputerSupervision& settings, const tools::DesktopGateOutlook& outlook);

std::string pending_text(std::string_view approval, std::string_view pending_tool);

// The note a new trusted session announces under the stored mode.
std::string trusted_session_note(const ComputerSupervision& settings);

inline constexpr std::string_view kAllowlistHelp =
    "Use one line per app or keyword, for example `chrome.exe` or `Visual Studio Code`. An empty list allows every "
    "app; with entries, each action must name a listed app, window or site.";

}  // namespace kestrune::screens::computer
