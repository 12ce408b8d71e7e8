// The desktop mode: the undecorated "Kestrune" window with the web view on the
// GTK main loop (this thread), the app executor on a thread of its own that
// runs the UI runtime with the root component, and the log filter. Returns
// when the window has closed and everything it started has stopped.
#pragma once

namespace kestrune::app {

void run_desktop();

}  // namespace kestrune::app
