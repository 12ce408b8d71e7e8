// Which key presses the page has yet to take, so that a pointer press can
// wait for the keys typed before it. WebKit sends key presses to the page one
// at a time; one the page does not handle comes back to the view as the same
// event (same time, same key), and one that was still queued when the page
// fell behind may come back without ever reaching the page. A press that
// comes back is not a new one, and WebKit is done with it either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace kestrune::window {

class KeyLedger {
 public:
  struct Press {
    uint32_t time = 0;  // the event's server time
    uint16_t code = 0;  // its hardware key code
    bool operator==(const Press&) const = default;
  };

  // A press reached the view; false when it is one coming back.
  bool pressed(Press p);
  // The page took the oldest key still outstanding.
  void seen();
  // Nothing is outstanding any more (a new page, or the wait gave up).
  void clear();
  bool settled() const { return outstanding_ == 0; }
  size_t outstanding() const { return outstanding_; }

 private:
  struct Entry {
    Press press;
    bool done = false;
  };
  // The latest presses, done or not: enough to know one that comes back
  // after the keys typed behind it.
  static constexpr size_t kRemembered = 256;
  std::deque<Entry> recent_;
  size_t outstanding_ = 0;
};

}  // namespace kestrune::window
