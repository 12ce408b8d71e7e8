// The supervised computer session: its state, note, start time, action count
// and the one pending action awaiting approval, all kept in settings. Each
// operation writes several settings in order and stops at the first failure.
#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

Status set_computer_session(db::Connection& conn, std::string_view state, std::string_view note,
                            const Clock& clock = Clock::system());
Status clear_computer_approval(db::Connection& conn);
Status approve_pending_once(db::Connection& conn);

// The supervision settings as the chat input and the computer-control screen
// read them, each with its default.
struct ComputerSupervisionSnapshot {
  std::string mode = "approval_required";
  std::string session_state = "idle";
  std::string session_note = "No supervised computer session is active.";
  std::vector<std::string> allowlist;
  int64_t max_actions = 25;
  int64_t action_count = 0;
  int64_t session_timeout_ms = 600000;
  std::string approval_state = "idle";
  std::string pending_tool;
  std::string pending_action;
  std::string pending_domain;
  std::optional<std::string> session_started_at;

  friend bool operator==(const ComputerSupervisionSnapshot&, const ComputerSupervisionSnapshot&) = default;
};

// The twelve settings in one pass; reads never fail (defaults stand in).
ComputerSupervisionSnapshot read_computer_supervision(db::Connection& conn);

}  // namespace kestrune::backend
