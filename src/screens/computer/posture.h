// What the computer-control screen says about the stored guardrails and
// session, derived on every render. Where a text would promise more than the
// computer-control gate does, it follows the gate (desktop_gate_outlook): the
// posture texts of the two approval-based modes, a trusted session under a
// mode that does not trust, and an active session past its bounds.
#pragma once

#include "screens/status_parts/computer_approval.h"
#include "screens/status_parts/settings_io.h"
#include "tools/desktop/computer_gate.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::computer {

using screens::SettingsMap;

// The stored values of the screen; defaults only for absent keys.
struct ComputerValues {
  std::string mode;
  std::string max_actions;
  std::string session_timeout_ms;
  std::string allowlist;
  std::string state;
  std::string approval;
  std::string pending_tool;
  std::string pending_action;
  std::string action_count;
};
ComputerValues computer_values(const SettingsMap& stored);

std::string_view posture_text(std::string_view mode);
// The drop-down's text for a mode ("Approval Required"); empty for others.
std::string_view mode_label(std::string_view mode);
// Every "_" as a space.
std::string display_form(std::string_view value);

struct SessionView {
  std::string label;
  std::string next_step;
  std::string description;
  // The gate's reason when acting actions are refused by the session's
  // bounds (time-out, budget, an unreadable guardrail number); empty otherwise.
  std::string refusal;
};
SessionView session_view(const SettingsMap& stored, int64_t now_ms);

std::string pending_text(std::string_view approval, std::string_view pending_tool);


// The note a new trusted session announces, given the stored mode.
std::string trusted_session_note(std::string_view mode);

inline constexpr std::string_view kAllowlistHelp =
    "Use one line per app or keyword, for example `chrome.exe` or `Visual Studio Code`. An empty list allows every "
    "app; with entries, each action must name a listed app, window or site.";

}  // namespace kestrune::screens::computer
