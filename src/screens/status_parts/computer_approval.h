// What the computer-control screen and the chat's approval strip say beside
// a staged desktop action, from the gate's own decision: whether Approve is
// offered (and why not), the time left to approve, and why the last staged
// action was not run.
#pragma once

#include "tools/desktop/computer_gate.h"

#include <cstdint>
#include <string>

namespace kestrune::screens {

struct ApprovalView {
  // Why Approve is not offered: the gate's reason for refusing acting actions
  // now; empty when approving would let the action run.
  std::string refusal;
  std::string time_left;     // "Time left to approve: 9 min 58 s"; empty without a deadline
  std::string last_outcome;  // why the last staged action was not run; empty when nothing is to say
};
ApprovalView approval_view(const backend::ComputerSupervision& settings, int64_t now_ms);
// The same from the gate's outlook on `settings` at `now_ms`, for a screen that
// has asked for it already.
ApprovalView approval_view(const backend::ComputerSupervision& settings, const tools::DesktopGateOutlook& outlook,
                           int64_t now_ms);

}  // namespace kestrune::screens
