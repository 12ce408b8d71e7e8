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

}  // namespace kestrune::backend
