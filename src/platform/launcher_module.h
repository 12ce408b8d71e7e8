// Starting applications goes through GIO, which brings GLib, GObject and half
// a dozen system libraries: it is a module of its own (libkestrune-launcher.so),
// opened on the first launch, so a process that never starts an application
// does not load them. The module's one entry:
#pragma once

#include "core/error.h"

#include <string>

namespace kestrune::platform {

inline constexpr const char* kLauncherModule = "libkestrune-launcher.so";
inline constexpr const char* kLauncherEntry = "kestrune_launch_app";

// Writes launch_app's result to `out`; never throws.
using LauncherEntry = void(const std::string* app, Status* out);

}  // namespace kestrune::platform
