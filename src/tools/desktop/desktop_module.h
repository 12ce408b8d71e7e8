// The desktop layer (X11 windows, XTest input, AT-SPI automation, screenshots)
// is a module of its own for the command line, so that a query that never
// touches the desktop does not load the X and accessibility libraries at
// start-up: the tools installed here open the module on their first call.
// The window links the layer itself (it brings X anyway).
#pragma once

#include "db/database.h"
#include "tools/runtime/desktop_seam.h"

namespace kestrune::tools {

inline constexpr const char* kDesktopModule = "libkestrune-desktop.so";
inline constexpr const char* kDesktopEntry = "kestrune_desktop_layer";

// Fills `out` with the layer's slots for `db`; never throws.
using DesktopEntry = void(const db::Database* db, DesktopTools* out);

// Installs slots that open the module on first use and then call its own.
// When the module does not open, os_tool and vision_analysis fail with the
// loader's message and the gate refuses every action.
void install_desktop_layer_on_first_use(const db::Database& db);

}  // namespace kestrune::tools
