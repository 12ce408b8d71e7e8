// The desktop mode: the undecorated "Kestrune" window with the web view on the
// GTK main loop (this thread), the app executor on a thread of its own that
// runs the UI runtime with the root component, and the log filter. Ends the
// process with status 0 once the window has closed and the UI has been taken
// down, without waiting for blocking work still in flight (a database open
// waiting on a lock held elsewhere would otherwise keep it alive).
#pragma once

namespace kestrune::app {

[[noreturn]] void run_desktop();

}  // namespace kestrune::app
