// The window that hosts the web view, as the title bar's handlers see it. The
// window is undecorated, so the page draws its own bar and asks for these.
// Callable from any thread; the window does the work on its own loop.
#pragma once

namespace kestrune::platform {

class WindowControls {
 public:
  virtual ~WindowControls() = default;
  // Hands a window move to the system while `button` (DOM numbering: 0 is
  // the main button) is held; the window follows the pointer until released.
  virtual void begin_drag(int button) = 0;
  virtual void minimize() = 0;
  // Maximises a normal window, restores a maximised one.
  virtual void toggle_maximize() = 0;
  // A close request, as if the system's close button were pressed.
  virtual void close() = 0;
};

}  // namespace kestrune::platform
