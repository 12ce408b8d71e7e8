// The desktop mode from the command-line program: opens the window module
// (libkestrune-window.so beside the executable) and runs the window. When the
// module cannot be opened, says why on standard error and ends with status 1.
#pragma once

namespace kestrune::app {

inline constexpr const char* kWindowModule = "libkestrune-window.so";
inline constexpr const char* kWindowEntry = "kestrune_run_window";

[[noreturn]] void run_window_module();

}  // namespace kestrune::app
