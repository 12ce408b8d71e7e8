/*
 * Keeps a bounded queue of key presses in which outstanding_ equals the number of entries not yet
 * done, whichever method settles them.
 */
#include "window/key_ledger.h"

#include <algorithm>

namespace kestrune::window {

bool KeyLedger::pressed(Press p) {
  auto again = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& e) { return e.press == p; });
  if (again != recent_.end()) {
    // An entry settled earlier by seen() or clear() must not be counted down again, or the
    // unsigned count could wrap.
    if (!again->done) {
      again->done = true;
      --outstanding_;
    }
    return false;
  }
  if (recent_.size() == kRemembered) {
    if (!recent_.front().done) --outstanding_;  // long past any wait
    recent_.pop_front();
  }
  recent_.push_back({p, false});
  ++outstanding_;
  return true;
}

void KeyLedger::seen() {
  auto oldest = std::find_if(recent_.begin(), recent_.end(), [](const Entry& e) { return !e.done; });
  if (oldest == recent_.end()) return;
  oldest->done = true;
  --outstanding_;
}

void KeyLedger::clear() {
  // Entries stay in the queue, so a press that comes back after a clear is still recognised.
  for (auto& e : recent_) e.done = true;
  outstanding_ = 0;
}

}  // namespace kestrune::window
