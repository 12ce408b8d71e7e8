/*
 * Puts the gate's decision into three independent texts, each left empty when it has nothing to
 * say. The short overload works out the outlook and passes it to the long one. That one takes the
 * refusal from the outlook but the deadline and last outcome from the gate, so both must describe
 * the same gate at the same now_ms.
 */
#include "screens/status_parts/computer_approval.h"

#include <fmt/format.h>

namespace kestrune::screens {

ApprovalView approval_view(const backend::ComputerSupervision& gate, int64_t now_ms) {
  return approval_view(gate, tools::desktop_gate_outlook(gate, now_ms), now_ms);
}

ApprovalView approval_view(const backend::ComputerSupervision& gate, const tools::DesktopGateOutlook& outlook,
                           int64_t now_ms) {
  ApprovalView view;
  if (outlook.acting.verdict == tools::GateOutcome::Verdict::kRefused)
    view.refusal = "Approve is not offered: " + outlook.acting.reason;
  if (auto left = tools::approval_seconds_left(gate, now_ms)) {
    // 125 seconds left reads "2 min 5 s"; 45 reads "45 s", as a zero minutes part is dropped.
    const int64_t minutes = *left / 60, seconds = *left % 60;
    view.time_left = minutes > 0 ? fmt::format("Time left to approve: {} min {} s", minutes, seconds)
                                 : fmt::format("Time left to approve: {} s", seconds);
  }
  if (!gate.pending_outcome.empty()) view.last_outcome = "The last staged action was not run: " + gate.pending_outcome;
  return view;
}

}  // namespace kestrune::screens
