// The computer-control gate: every desktop action of the tool runtime passes
// here first (os_tool, vision_analysis, app_launcher, the clipboard tools and
// desktop Python tools). It enforces the guardrails that the computer-control
// screen stores in settings: session state, supervision mode, one-shot
// approval of a pending action, allowlist, action budget and session time-out.
// Anything it cannot read or does not know fails closed. Mode and session
// state both bind: the stricter one decides (an observation session allows
// only observing actions, an approval session makes every acting action wait,
// a trusted session trusts only where the mode allows trust).
//
// An action that waits for approval is decided again, in full, when the
// operator approves it: an approval given while the settings refuse runs
// nothing. The wait has the gate's own deadline (the session time-out from
// the start of the wait, never past the end of the session) and is marked on
// the call's OperatorWait, so the tool time-out does not cut it.
//
// check_desktop_action blocks while an action waits for approval; run it off
// the app executor (kestrune::offload passes the run's cancel flag).
#pragma once

#include "backend/computer_session.h"
#include "core/clock.h"
#include "db/database.h"
#include "tools/common/operator_wait.h"
#include "tools/common/tool_error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

// One thing an action touches, as the allowlist sees it. Empty fields are unknown.
struct GateSurface {
  std::string app;           // program or process name ("gedit", "chrome.exe")
  std::string window_title;  // title of the window acted in
  std::string url_host;      // host of a link that is opened
};

struct DesktopActionRequest {
  std::string tool;     // "os_tool", "app_launcher" ...
  std::string action;   // "click", "launch" ...
  std::string domain;   // the plan step's domain, recorded with a pending approval
  std::string summary;  // what the operator reviews before approving
  // Every surface must be allowed when the allowlist is not empty.
  std::vector<GateSurface> surfaces;
  // Observing actions (snapshot, screenshot, window and process lists, reads)
  // pass in observe-only mode and use no budget.
  bool observing = false;
};

struct GateOptions {
  Clock clock = Clock::system();
  int64_t poll_ms = 200;  // how often a waiting action re-reads the approval state
  // Told of every refusal (the caller records it with the step's events).
  std::function<void(const DesktopActionRequest&, const std::string& reason)> on_refused;
  // Marked while the action waits for the operator; may be null.
  std::shared_ptr<OperatorWait> operator_wait;
};

// The settings the gate decides on: backend's one reading of them.
using backend::ComputerSupervision;

// Which check decided a refusal.
enum class GateCheck {
  kNone,
  kEmergencyStop,
  kPaused,
  kObserveOnlyMode,
  kObservationSession,
  kBounds,  // budget, time-out, or a guardrail number that cannot be read
  kAllowlist,
};

struct GateOutcome {
  enum class Verdict { kRun, kWaitForApproval, kRefused };
  Verdict verdict = Verdict::kRun;
  GateCheck check = GateCheck::kNone;
  std::string reason;  // why it is refused, as the gate words it

  friend bool operator==(const GateOutcome&, const GateOutcome&) = default;
};

// What a new observing and a new acting action would meet now, by the gate's
// own checks (the allowlist aside: it depends on what the action names). A
// pending approval belongs to its one action, so a new acting action that is
// not trusted waits. `acting_posture` is what the mode and the session state
// alone say of an acting action, the session's bounds aside.
struct DesktopGateOutlook {
  GateOutcome observing;
  GateOutcome acting;
  GateOutcome acting_posture;
  friend bool operator==(const DesktopGateOutlook&, const DesktopGateOutlook&) = default;
};
DesktopGateOutlook desktop_gate_outlook(const ComputerSupervision& settings, int64_t now_ms);

// The operator's Approve, decided by the gate on the settings as they are now.
// Armed: the pending action may run. Changed: the pending action is not the
// one the operator was shown (nothing is armed). Refused: the gate refuses
// acting actions now; the pending action is closed with `reason`, and the
// waiting action is refused with the gate's words.
struct ApprovalAnswer {
  enum class Kind { kArmed, kChanged, kRefused };
  Kind kind = Kind::kChanged;
  std::string reason;
  friend bool operator==(const ApprovalAnswer&, const ApprovalAnswer&) = default;
};
Result<ApprovalAnswer> approve_pending_action(db::Connection& conn, std::string_view tool, std::string_view action,
                                              int64_t now_ms);

// What the operator reviews of a staged action: `head` (what it does), then
// the exact text it acts with, cut at kStagedDetailLimit characters with the
// full length named.
inline constexpr std::size_t kStagedDetailLimit = 2000;
std::string staged_action_text(std::string_view head, std::string_view detail);

// Whole seconds left of the wait for the pending action (rounded up, never
// below 0); nothing when no deadline is stored.
std::optional<int64_t> approval_seconds_left(const ComputerSupervision& settings, int64_t now_ms);

// Nothing when the action may run (an acting action has then been counted
// against the budget); otherwise ExecutionFailed {tool, "blocked by
// computer-control guardrails: <why>"}.
std::optional<ToolRuntimeError> check_desktop_action(const db::Database& db, const DesktopActionRequest& request,
                                                     const std::atomic<bool>& cancel, const GateOptions& options = {});

// Whether every surface is matched by an allowlist entry, case aside
// (backend::allowlist_entries). An empty allowlist allows everything.
bool allowlist_allows(const std::vector<std::string>& entries, const std::vector<GateSurface>& surfaces);

// The host of an http(s) link, lower-cased; empty when there is none.
std::string url_host_of(std::string_view url);

// Milliseconds since the epoch of an RFC 3339 time text.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace kestrune::tools
