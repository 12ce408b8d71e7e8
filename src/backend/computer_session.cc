#include "backend/computer_session.h"

#include "backend/settings.h"
#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::backend {

Status set_computer_session(db::Connection& conn, std::string_view state, std::string_view note, const Clock& clock) {
  if (auto st = set_setting(conn, "computer_session_state", state); !st) return st;
  if (auto st = set_setting(conn, "computer_session_note", note); !st) return st;
  const std::string started = state == "idle" ? std::string() : now_rfc3339(clock);
  if (auto st = set_setting(conn, "computer_session_started_at", started); !st) return st;
  if (auto st = set_setting(conn, "computer_session_action_count", "0"); !st) return st;
  return clear_computer_approval(conn);
}

Status clear_computer_approval(db::Connection& conn) {
  if (auto st = set_setting(conn, "computer_approval_state", "idle"); !st) return st;
  for (const char* key : {"computer_pending_tool", "computer_pending_action", "computer_pending_domain"}) {
    if (auto st = set_setting(conn, key, ""); !st) return st;
  }
  return ok();
}

Status approve_pending_once(db::Connection& conn) {
  const std::string tool = trim_unicode(get_setting_or(conn, "computer_pending_tool", ""));
  const std::string action = trim_unicode(get_setting_or(conn, "computer_pending_action", ""));
  if (auto st = set_setting(conn, "computer_approval_state", "approved_once"); !st) return st;
  const std::string note =
      fmt::format("Next approved computer action is armed.\nTool: {}\nAction: {}",
                  tool.empty() ? "(not provided)" : tool, action.empty() ? "(not provided)" : action);
  return set_setting(conn, "computer_session_note", note);
}

const SupervisionModeRow* find_supervision_mode(std::string_view value) {
  for (const auto& row : kSupervisionModes) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

bool mode_trusts(std::string_view mode, std::string_view session_state) {
  if (session_state == "approval_session") return false;
  const SupervisionModeRow* row = find_supervision_mode(mode);
  if (!row) return false;
  return row->trust == ModeTrust::kAlways ||
         (row->trust == ModeTrust::kInTrustedSession && session_state == "trusted_session");
}

namespace {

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

std::string_view ComputerSupervision::mode_or_default() const {
  return mode.empty() ? kDefaultSupervisionMode : std::string_view(mode);
}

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
  auto take = [&](const char* key, std::string& into) {
    if (auto it = m.find(key); it != m.end()) into = it->second;
  };
  take("computer_supervision_mode", s.mode);
  take("computer_session_state", s.session_state);
  take("computer_session_note", s.session_note);
  take("computer_supervision_allowlist", s.allowlist_text);
  take("computer_supervision_max_actions", s.max_actions);
  take("computer_supervision_session_timeout_ms", s.session_timeout_ms);
  take("computer_session_action_count", s.action_count);
  take("computer_session_started_at", s.session_started_at);
  take("computer_approval_state", s.approval_state);
  take("computer_pending_tool", s.pending_tool);
  take("computer_pending_action", s.pending_action);
  take("computer_pending_domain", s.pending_domain);
  take(kPendingDeadlineKey, s.pending_deadline_ms);
  take(kPendingOutcomeKey, s.pending_outcome);
  s.allowlist = allowlist_entries(s.allowlist_text);
  return s;
}

Result<ComputerSupervision> read_computer_supervision(db::Connection& conn) {
  auto rows = db::query(conn, "SELECT key, value FROM settings WHERE key LIKE 'computer\\_%' ESCAPE '\\'",
                        [](const db::Row& r) { return std::pair(r.text("key"), r.text("value")); });
  if (!rows) return rows.error();
  return computer_supervision_from(std::map<std::string, std::string>(rows->begin(), rows->end()));
}

}  // namespace kestrune::backend
