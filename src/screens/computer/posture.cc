#include "screens/computer/posture.h"

#include <fmt/format.h>

namespace kestrune::screens::computer {

namespace {

struct Posture {
  std::string_view mode;
  std::string_view label;
  std::string_view text;
};
constexpr Posture kPostures[] = {
    {"observe_only", "Observe Only",
     "Observation only. Kestrune can inspect and propose, but not execute desktop actions."},
    {"approval_required", "Approval Required",
     "Approval required. Every acting desktop action waits for your approval; observing (screenshots, window lists) "
     "does not."},
    {"session_trusted", "Trusted Per Session",
     "Session trusted. Inside a trusted session Kestrune acts within the guardrails; otherwise each acting action "
     "waits for approval."},
    {"trusted_auto_run", "Trusted Auto-Run",
     "Trusted auto-run. Kestrune can proceed automatically inside the configured policy bounds."},
};
constexpr std::string_view kUnknownPosture = "Unknown supervision posture. Review settings before continuing.";

struct SessionRow {
  std::string_view state;
  std::string_view label;
  std::string_view next_step;
  std::string_view description;  // empty: the posture text
};
constexpr std::string_view kApprovalDescription =
    "Approval session active. Each desktop action should wait for your explicit approval.";
constexpr SessionRow kSessionRows[] = {
    {"idle", "Idle", "Start an approval session before handing over any desktop task.", ""},
    {"observing", "Observing", "Keep observing until Kestrune can describe the next action clearly.",
     "Observation session active. Kestrune should inspect first and avoid direct desktop actions."},
    {"approval_session", "Approval Session", "Continue the task and review each staged action before approval.",
     kApprovalDescription},
    {"trusted_session", "Trusted Session", "Monitor the trace and keep the allowlist narrow while actions execute.",
     "Trusted session active. Kestrune can execute bounded desktop actions inside the configured guardrails."},
    {"paused", "Paused", "Resume or end the session before asking Kestrune to act again.",
     "Session paused. No desktop actions should continue until you resume or restart the session."},
    {"emergency_stopped", "Emergency Stop", "Reset the session after reviewing what triggered the stop.",
     "Emergency stop active. Kestrune must not touch the desktop until you reset the session."},
};
constexpr SessionRow kUnknownSession = {"", "Idle", "Review the current session state before continuing.", ""};

const Posture* find_posture(std::string_view mode) {
  for (const auto& p : kPostures)
    if (p.mode == mode) return &p;
  return nullptr;
}

bool mode_trusts(std::string_view mode) { return mode == "session_trusted" || mode == "trusted_auto_run"; }

// What a trusted session meets under a mode that does not trust.
std::string untrusted_consequence(std::string_view mode) {
  const std::string_view label = mode_label(mode);
  const std::string which = label.empty() ? std::string("not one Kestrune knows") : fmt::format("{}", label);
  const std::string_view what =
      mode == "observe_only" ? "acting actions are refused." : "acting actions still wait for approval.";
  return fmt::format("but the mode is {}: {}", which, what);
}

}  // namespace

ComputerValues computer_values(const SettingsMap& s) {
  return {
      stored_or(s, "computer_supervision_mode", "approval_required"),
      stored_or(s, "computer_supervision_max_actions", "25"),
      stored_or(s, "computer_supervision_session_timeout_ms", "600000"),
      stored_or(s, "computer_supervision_allowlist", ""),
      stored_or(s, "computer_session_state", "idle"),
      stored_or(s, "computer_approval_state", "idle"),
      stored_or(s, "computer_pending_tool", ""),
      stored_or(s, "computer_pending_action", ""),
      stored_or(s, "computer_session_action_count", "0"),
  };
}

std::string_view posture_text(std::string_view mode) {
  const Posture* p = find_posture(mode);
  return p ? p->text : kUnknownPosture;
}

std::string_view mode_label(std::string_view mode) {
  const Posture* p = find_posture(mode);
  return p ? p->label : std::string_view();
}

std::string display_form(std::string_view value) {
  std::string out(value);
  for (auto& c : out)
    if (c == '_') c = ' ';
  return out;
}

SessionView session_view(const SettingsMap& stored, int64_t now_ms) {
  const ComputerValues v = computer_values(stored);
  const SessionRow* row = &kUnknownSession;
  for (const auto& r : kSessionRows)
    if (r.state == v.state) row = &r;
  SessionView view{std::string(row->label), std::string(row->next_step),
                   std::string(row->description.empty() ? posture_text(v.mode) : row->description), {}};
  if (v.state == "approval_session" && v.approval == "pending")
    view.next_step = "Approve or reject the staged desktop action.";
  if (v.state == "trusted_session" && !mode_trusts(v.mode))
    view.description = "Trusted session active, " + untrusted_consequence(v.mode);
  // An approval session asks nothing of a mode that refuses every acting action.
  if (v.state == "approval_session" && v.mode == "observe_only")
    view.description = "Approval session active, " + untrusted_consequence(v.mode);

  const auto outlook = tools::desktop_gate_outlook(tools::gate_settings_from(stored), now_ms);
  if (outlook.acting.verdict == tools::GateOutcome::Verdict::kRefused &&
      outlook.acting.check == tools::GateCheck::kBounds)
    view.refusal = "Acting actions are refused: " + outlook.acting.reason;
  return view;
}

std::string pending_text(std::string_view approval, std::string_view pending_tool) {
  if (approval != "pending") return "No pending action";
  if (pending_tool.empty()) return "Waiting for approval";
  return fmt::format("Waiting: {}", pending_tool);
}

std::string trusted_session_note(std::string_view mode) {
  if (mode_trusts(mode))
    return "Trusted computer session started. Kestrune may execute bounded desktop actions inside the configured "
           "policy guardrails.";
  return "Trusted computer session started, " + untrusted_consequence(mode);
}

}  // namespace kestrune::screens::computer
