/*
 * Derives the screen's wording from the stored supervision settings and the gate's outlook,
 * without reading or writing the store. A mode string is looked up as a table row and then mapped
 * to text, while a session state selects a row of default texts. session_view overrides those
 * defaults where the gate grants less than they promise, and trusted_session_note applies the same
 * wording to a session that is about to start.
 */
#include "screens/computer/posture.h"

#include <fmt/format.h>

namespace kestrune::screens::computer {

namespace {

using backend::SupervisionMode;
using Verdict = tools::GateOutcome::Verdict;

constexpr std::string_view kUnknownPosture = "Unknown supervision posture. Review settings before continuing.";

struct SessionRow {
  std::string_view state;
  std::string_view label;
  std::string_view next_step;
  std::string_view description;  // empty: the posture text
};
constexpr std::string_view kApprovalDescription =
    "Approval session active. Each desktop action should wait for your explicit approval.";
// The state strings must match those run_session_operation stores, character for character; a
// state without a row here falls back to kUnknownSession. Only "idle" leaves its description
// empty, so an idle screen describes the mode instead.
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
// Kept outside the table so the lookup never matches it. It shares the "Idle" label but asks for a
// review of the state.
constexpr SessionRow kUnknownSession = {"", "Idle", "Review the current session state before continuing.", ""};

// What acting actions meet where the session promises more than the mode gives.
std::string untrusted_consequence(std::string_view mode, Verdict acting) {
  // Callers must rule out kRun first, because any verdict but kRefused is worded as waiting. The
  // result starts in lower case, to follow a clause ending in a comma. An unknown mode with
  // kRefused gives "but the mode is not one Kestrune knows: acting actions are refused."
  const std::string_view label = mode_label(mode);
  const std::string which = label.empty() ? std::string("not one Kestrune knows") : std::string(label);
  const std::string_view what =
      acting == Verdict::kRefused ? "acting actions are refused." : "acting actions still wait for approval.";
  return fmt::format("but the mode is {}: {}", which, what);
}

}  // namespace

std::string_view posture_text(std::string_view mode) {
  const backend::SupervisionModeRow* row = backend::find_supervision_mode(mode);
  if (!row) return kUnknownPosture;
  // There is no default case, so compilers that check enum switches can point out a mode without
  // text; the return after the switch covers values outside the enum.
  switch (row->mode) {
    case SupervisionMode::kObserveOnly:
      return "Observation only. Kestrune can inspect and propose, but not execute desktop actions.";
    case SupervisionMode::kApprovalRequired:
      return "Approval required. Every acting desktop action waits for your approval; observing (screenshots, window "
             "lists) does not.";
    case SupervisionMode::kSessionTrusted:
      return "Session trusted. Inside a trusted session Kestrune acts within the guardrails; otherwise each acting "
             "action waits for approval.";
    case SupervisionMode::kTrustedAutoRun:
      return "Trusted auto-run. Kestrune can proceed automatically inside the configured policy bounds.";
  }
  return kUnknownPosture;
}

std::string_view mode_label(std::string_view mode) {
  const backend::SupervisionModeRow* row = backend::find_supervision_mode(mode);
  return row ? row->page_label : std::string_view();
}

// For example, "emergency_stopped" becomes "emergency stopped".
std::string display_form(std::string_view value) {
  std::string out(value);
  for (auto& c : out)
    if (c == '_') c = ' ';
  return out;
}

SessionView session_view(const ComputerSupervision& v, const tools::DesktopGateOutlook& outlook) {
  const SessionRow* row = &kUnknownSession;
  for (const auto& r : kSessionRows)
    if (r.state == v.session_state) row = &r;
  // Positional initialisation: the order must follow SessionView's fields, with the empty braces
  // standing for refusal.
  SessionView view{std::string(row->label),
                   std::string(row->next_step),
                   std::string(row->description.empty() ? posture_text(v.mode) : row->description),
                   {},
                   outlook.acting.verdict};
  // Both conditions are needed: a paused session whose approval could not be cleared keeps its own
  // advice to resume or end.
  if (v.session_state == "approval_session" && v.approval_state == "pending")
    view.next_step = "Approve or reject the staged desktop action.";
  // Descriptions follow acting_posture, while the refusal below follows acting. With kRun in the
  // first and a bounds refusal in the second, the trusted description stays and the refusal text
  // is added to it.
  const Verdict said = outlook.acting_posture.verdict;
  if (v.session_state == "trusted_session" && said != Verdict::kRun)
    view.description = "Trusted session active, " + untrusted_consequence(v.mode, said);
  // An approval session asks nothing of a mode that refuses every acting action.
  if (v.session_state == "approval_session" && said == Verdict::kRefused)
    view.description = "Approval session active, " + untrusted_consequence(v.mode, said);
  // Refusals from other checks leave this field empty, so a reason unrelated to the bounds is not
  // shown as one.
  if (outlook.acting.verdict == Verdict::kRefused && outlook.acting.check == tools::GateCheck::kBounds)
    view.refusal = "Acting actions are refused: " + outlook.acting.reason;
  return view;
}

// The approval state decides first: a tool name left in the store is ignored unless the approval
// is "pending".
std::string pending_text(std::string_view approval, std::string_view pending_tool) {
  if (approval != "pending") return "No pending action";
  if (pending_tool.empty()) return "Waiting for approval";
  return fmt::format("Waiting: {}", pending_tool);
}

std::string trusted_session_note(const ComputerSupervision& settings) {
  // Works on a copy with the state already switched, because the stored state is still the old one
  // when the note is composed.
  ComputerSupervision trusted = settings;
  trusted.session_state = "trusted_session";
  // Reads the same verdict session_view uses for its description, so the note and the screen agree
  // on what the mode allows.
  const Verdict said = tools::desktop_gate_outlook(trusted, 0).acting_posture.verdict;
  if (said == Verdict::kRun)
    return "Trusted computer session started. Kestrune may execute bounded desktop actions inside the configured "
           "policy guardrails.";
  return "Trusted computer session started, " + untrusted_consequence(settings.mode, said);
}

}  // namespace kestrune::screens::computer
