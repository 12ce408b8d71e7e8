/*
 * Stores the supervised session and its pending approval as separate settings, and reads them back
 * as one ComputerSupervision value. Writers go key by key, and a session change ends by dropping
 * any approval left over. Readers start from the struct's defaults, overlay the stored keys, then
 * derive the allowlist entries from the final text. Trust is decided apart from storage, from a
 * mode text and a session state text looked up in the mode table.
 */
#include "backend/computer_session.h"

#include "backend/settings.h"
#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::backend {

// Every call is a fresh start, even when the state is unchanged: the action count returns to 0 and
// an approval given earlier does not carry over.
Status set_computer_session(db::Connection& conn, std::string_view state, std::string_view note, const Clock& clock) {
  if (auto st = set_setting(conn, setting::kComputerSessionState, state); !st) return st;
  if (auto st = set_setting(conn, setting::kComputerSessionNote, note); !st) return st;
  // Only the exact text "idle" blanks the start time; any other state restarts it at the clock's
  // current time.
  const std::string started = state == "idle" ? std::string() : now_rfc3339(clock);
  if (auto st = set_setting(conn, setting::kComputerSessionStartedAt, started); !st) return st;
  if (auto st = set_setting(conn, setting::kComputerSessionActionCount, "0"); !st) return st;
  return clear_computer_approval(conn);
}

// The approval state goes first, so a failure while blanking the details cannot leave an approval
// armed. The pending deadline and outcome are not touched here.
Status clear_computer_approval(db::Connection& conn) {
  if (auto st = set_setting(conn, setting::kComputerApprovalState, "idle"); !st) return st;
  for (const std::string_view key :
       {setting::kComputerPendingTool, setting::kComputerPendingAction, setting::kComputerPendingDomain}) {
    if (auto st = set_setting(conn, key, ""); !st) return st;
  }
  return ok();
}

// Changes only the approval state and the session note; the pending tool and action stay stored.
Status approve_pending_once(db::Connection& conn) {
  const std::string tool = trim_unicode(get_setting_or(conn, setting::kComputerPendingTool, ""));
  const std::string action = trim_unicode(get_setting_or(conn, setting::kComputerPendingAction, ""));
  if (auto st = set_setting(conn, setting::kComputerApprovalState, "approved_once"); !st) return st;
  const std::string note =
      fmt::format("Next approved computer action is armed.\nTool: {}\nAction: {}",
                  tool.empty() ? "(not provided)" : tool, action.empty() ? "(not provided)" : action);
  return set_setting(conn, setting::kComputerSessionNote, note);
}

// The pointer refers to the constant table, so it stays valid for the whole program and must not
// be freed.
const SupervisionModeRow* find_supervision_mode(std::string_view value) {
  for (const auto& row : kSupervisionModes) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

// The session is checked before the mode, so "trusted_auto_run" gives false in "approval_session".
// "session_trusted" gives true in "trusted_session" and false in "idle".
bool mode_trusts(std::string_view mode, std::string_view session_state) {
  if (session_state == "approval_session") return false;
  const SupervisionModeRow* row = find_supervision_mode(mode);
  if (!row) return false;
  return row->trust == ModeTrust::kAlways ||
         (row->trust == ModeTrust::kInTrustedSession && session_state == "trusted_session");
}

namespace {

// Keeps blank and unreadable apart: with a fallback of 50, "" gives 50, " 25 " gives 25 and "12x"
// gives nothing, so a typing error never turns into the default.
std::optional<int64_t> number_or(const std::string& stored, int64_t fallback) {
  const std::string t = trim(stored);
  if (t.empty()) return fallback;
  return parse_i64_strict(t);
}

}  // namespace

std::optional<int64_t> ComputerSupervision::max_actions_number() const {
  return number_or(max_actions, kDefaultMaxActions);
}
std::optional<int64_t> ComputerSupervision::session_timeout_number() const {
  return number_or(session_timeout_ms, kDefaultSessionTimeoutMs);
}
std::optional<int64_t> ComputerSupervision::action_count_number() const { return number_or(action_count, 0); }

// The view may point into this object's mode, so it must not outlive the object or a change to
// that field.
std::string_view ComputerSupervision::mode_or_default() const {
  return mode.empty() ? kDefaultSupervisionMode : std::string_view(mode);
}

// Order and duplicates are kept: "beta\n\n alpha\nbeta" gives "beta", "alpha", "beta".
std::vector<std::string> allowlist_entries(std::string_view text) {
  std::vector<std::string> entries;
  for (auto line : text_lines(text)) {
    std::string entry = trim_unicode(line);
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

ComputerSupervision computer_supervision_from(const std::map<std::string, std::string>& m) {
  ComputerSupervision s;
  // A missing key leaves the member's default in place, while a stored empty text replaces it.
  auto take = [&](std::string_view key, std::string& into) {
    if (auto it = m.find(std::string(key)); it != m.end()) into = it->second;
  };
  take(setting::kComputerSupervisionMode, s.mode);
  take(setting::kComputerSessionState, s.session_state);
  take(setting::kComputerSessionNote, s.session_note);
  take(setting::kComputerSupervisionAllowlist, s.allowlist_text);
  take(setting::kComputerSupervisionMaxActions, s.max_actions);
  take(setting::kComputerSupervisionSessionTimeoutMs, s.session_timeout_ms);
  take(setting::kComputerSessionActionCount, s.action_count);
  take(setting::kComputerSessionStartedAt, s.session_started_at);
  take(setting::kComputerApprovalState, s.approval_state);
  take(setting::kComputerPendingTool, s.pending_tool);
  take(setting::kComputerPendingAction, s.pending_action);
  take(setting::kComputerPendingDomain, s.pending_domain);
  take(setting::kComputerPendingDeadlineMs, s.pending_deadline_ms);
  take(setting::kComputerPendingOutcome, s.pending_outcome);
  // Must follow the reads above, because it splits whichever allowlist text won, stored or
  // default.
  s.allowlist = allowlist_entries(s.allowlist_text);
  return s;
}

Result<ComputerSupervision> read_computer_supervision(db::Connection& conn) {
  // In LIKE a bare "_" matches any character, hence the escape. A key added to
  // computer_supervision_from needs this prefix, or this reader would show its default even when a
  // value is stored.
  auto rows = db::query(conn, "SELECT key, value FROM settings WHERE key LIKE 'computer\\_%' ESCAPE '\\'",
                        [](const db::Row& r) { return std::pair(r.text("key"), r.text("value")); });
  if (!rows) return rows.error();
  return computer_supervision_from(std::map<std::string, std::string>(rows->begin(), rows->end()));
}

}  // namespace kestrune::backend
