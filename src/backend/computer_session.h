// The supervised computer session: its state, note, start time, action count
// and the one pending action awaiting approval, all kept in settings. Each
// operation writes several settings in order and stops at the first failure.
//
// Also the one reading of the computer-supervision settings that the gate,
// the chat strip and the computer-control page share: the modes with their
// words and how far each trusts, the defaults, and the allowlist's entries.
#pragma once

#include "backend/setting_keys.h"
#include "core/clock.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

Status set_computer_session(db::Connection& conn, std::string_view state, std::string_view note,
                            const Clock& clock = Clock::system());
Status clear_computer_approval(db::Connection& conn);
Status approve_pending_once(db::Connection& conn);

enum class SupervisionMode { kApprovalRequired, kObserveOnly, kSessionTrusted, kTrustedAutoRun };
// How far a mode lets acting actions run without an approval.
enum class ModeTrust { kNever, kInTrustedSession, kAlways };

struct SupervisionModeRow {
  SupervisionMode mode;
  std::string_view value;       // as stored
  std::string_view chat_label;  // the chat strip's selector
  std::string_view page_label;  // the computer-control page's drop-down
  ModeTrust trust;
};
// In the order of the chat strip's selector.
inline constexpr SupervisionModeRow kSupervisionModes[] = {
    {SupervisionMode::kApprovalRequired, "approval_required", "Approval Required", "Approval Required",
     ModeTrust::kNever},
    {SupervisionMode::kObserveOnly, "observe_only", "Observe Only", "Observe Only", ModeTrust::kNever},
    {SupervisionMode::kSessionTrusted, "session_trusted", "Trusted Session", "Trusted Per Session",
     ModeTrust::kInTrustedSession},
    {SupervisionMode::kTrustedAutoRun, "trusted_auto_run", "Trusted Auto-Run", "Trusted Auto-Run", ModeTrust::kAlways},
};
// The row of a stored mode (compared exactly); null for any other text.
const SupervisionModeRow* find_supervision_mode(std::string_view value);
// Whether an acting action runs without approval: an approval session makes
// every acting action wait, a mode that trusts per session trusts only inside
// a trusted session, and a mode nobody knows never trusts.
bool mode_trusts(std::string_view mode, std::string_view session_state);

// The settings table's defaults, under the names their readers use.
inline constexpr std::string_view kDefaultSupervisionMode = setting_default(setting::kComputerSupervisionMode);
inline constexpr int64_t kDefaultMaxActions = setting_default_i64(setting::kComputerSupervisionMaxActions);
inline constexpr int64_t kDefaultSessionTimeoutMs = setting_default_i64(setting::kComputerSupervisionSessionTimeoutMs);
inline constexpr std::string_view kIdleSessionNote = setting_default(setting::kComputerSessionNote);

// The computer-supervision settings. A key that is not stored takes its
// default; a stored value is kept as stored (an empty mode is a mode nobody
// knows). Numbers stay texts: the page shows them back as typed, and the gate
// refuses what it cannot read.
struct ComputerSupervision {
  std::string mode{kDefaultSupervisionMode};
  std::string session_state{setting_default(setting::kComputerSessionState)};
  std::string session_note{kIdleSessionNote};
  std::string allowlist_text{setting_default(setting::kComputerSupervisionAllowlist)};  // as stored, for the page
  std::vector<std::string> allowlist;  // its entries (allowlist_entries)
  std::string max_actions{setting_default(setting::kComputerSupervisionMaxActions)};
  std::string session_timeout_ms{setting_default(setting::kComputerSupervisionSessionTimeoutMs)};
  std::string action_count{setting_default(setting::kComputerSessionActionCount)};
  std::string session_started_at;
  std::string approval_state{setting_default(setting::kComputerApprovalState)};
  std::string pending_tool;
  std::string pending_action;
  std::string pending_domain;
  std::string pending_deadline_ms;  // when the wait for the pending action lapses (epoch ms)
  std::string pending_outcome;      // why the last staged action was not run

  // The guardrail numbers: a blank text is the default, any other text must be
  // a whole decimal number; nothing when it is not.
  std::optional<int64_t> max_actions_number() const;
  std::optional<int64_t> session_timeout_number() const;
  std::optional<int64_t> action_count_number() const;
  // The mode as the chat's selector shows it: an empty mode as the default.
  std::string_view mode_or_default() const;

  friend bool operator==(const ComputerSupervision&, const ComputerSupervision&) = default;
};

// Allowlist entries: the lines of the text (LF or CR LF), each trimmed of
// Unicode white space, blank ones left out; kept in the case they were typed
// (matching ignores case).
std::vector<std::string> allowlist_entries(std::string_view text);

// From a map of every setting (a screen's loaded settings).
ComputerSupervision computer_supervision_from(const std::map<std::string, std::string>& settings);
// Every computer setting in one read; a failed read is an error (the gate
// refuses then).
Result<ComputerSupervision> read_computer_supervision(db::Connection& conn);

}  // namespace kestrune::backend
