#include "backend/computer_session.h"

#include "backend/settings.h"
#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::backend {

Status set_computer_session(db::Connection& conn, std::string_view state, std::string_view note,
                            const Clock& clock) {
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
  const std::string note = fmt::format("Next approved computer action is armed.\nTool: {}\nAction: {}",
                                       tool.empty() ? "(not provided)" : tool,
                                       action.empty() ? "(not provided)" : action);
  return set_setting(conn, "computer_session_note", note);
}

ComputerSupervisionSnapshot read_computer_supervision(db::Connection& conn) {
  ComputerSupervisionSnapshot s;
  s.mode = get_setting_or(conn, "computer_supervision_mode", s.mode);
  s.session_state = get_setting_or(conn, "computer_session_state", s.session_state);
  s.session_note = get_setting_or(conn, "computer_session_note", s.session_note);
  const std::string allowlist = get_setting_or(conn, "computer_supervision_allowlist", "");
  for (auto line : text_lines(allowlist)) {
    std::string entry = trim(line);
    if (!entry.empty()) s.allowlist.push_back(std::move(entry));
  }
  s.max_actions = get_setting_i64(conn, "computer_supervision_max_actions", s.max_actions);
  s.action_count = get_setting_i64(conn, "computer_session_action_count", s.action_count);
  s.session_timeout_ms = get_setting_i64(conn, "computer_supervision_session_timeout_ms", s.session_timeout_ms);
  s.approval_state = get_setting_or(conn, "computer_approval_state", s.approval_state);
  s.pending_tool = get_setting_or(conn, "computer_pending_tool", "");
  s.pending_action = get_setting_or(conn, "computer_pending_action", "");
  s.pending_domain = get_setting_or(conn, "computer_pending_domain", "");
  if (std::string started = get_setting(conn, "computer_session_started_at"); !trim(started).empty()) {
    s.session_started_at = std::move(started);
  }
  return s;
}

}  // namespace kestrune::backend
