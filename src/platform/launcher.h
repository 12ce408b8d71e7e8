// Starting an application the way the desktop's "start" does: a program on
// PATH, a desktop application id, a file or folder (its default handler) or
// an address (the default handler of its scheme). The program is started
// detached with an argument vector, never through a shell, and is not
// awaited.
#pragma once

#include "core/error.h"

#include <string>

namespace kestrune::platform {

// An empty name opens a terminal window, as starting an empty title does.
// Fails when nothing by that name can be started, with the system's text.
Status launch_app(const std::string& app);

}  // namespace kestrune::platform
