// Puts the desktop layer into the tool runtime's seam: os_tool and
// vision_analysis run the desktop tools with the database's computer-control
// settings, and the launcher and clipboard tools pass the same gate. Called
// once at start-up, before any tool runs.
#pragma once

#include "db/database.h"
#include "tools/runtime/desktop_seam.h"

namespace kestrune::tools {

// The seam's slots served by the desktop layer for `db`.
DesktopTools desktop_layer(const db::Database& db);
void install_desktop_layer(const db::Database& db);

}  // namespace kestrune::tools
