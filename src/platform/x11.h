// X11 access of the desktop substitute layer: one display connection per
// operation, top-level windows through the window manager's EWMH properties
// (with plain X fallbacks when no window manager runs), and window activation.
// Without a display every call fails with a clear message; Xlib errors are
// recorded, never fatal.
#pragma once

#include "core/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace kestrune::platform {

class XDisplay {
 public:
  // "No X display is available (DISPLAY is not set)." or "Cannot open X display '{}'."
  static Result<XDisplay> open();
  _XDisplay* get() const { return dpy_.get(); }
  std::string name() const;

 private:
  struct Closer {
    void operator()(_XDisplay* d) const;
  };
  explicit XDisplay(_XDisplay* d) : dpy_(d) {}
  std::unique_ptr<_XDisplay, Closer> dpy_;
};

struct WindowInfo {
  uint64_t id = 0;
  std::string title;  // _NET_WM_NAME, else WM_NAME; UTF-8
  int64_t pid = 0;    // _NET_WM_PID, 0 when unknown
};

// The window manager's active window, else the top-level window holding the
// keyboard focus; nothing when neither is known.
std::optional<WindowInfo> active_window(const XDisplay& d);
// Managed windows in the window manager's order, else the viewable children
// of the root window that have a title.
std::vector<WindowInfo> top_level_windows(const XDisplay& d);
// Asks the window manager to activate the window and, for desktops without
// one, raises it and gives it the keyboard focus.
void activate_window(const XDisplay& d, uint64_t id);

}  // namespace kestrune::platform
