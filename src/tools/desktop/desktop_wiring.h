// Puts the desktop layer into the tool runtime's seam: os_tool and
// vision_analysis run the desktop tools with the database's computer-control
// settings, and the launcher and clipboard tools pass the same gate. Called
// once at start-up, before any tool runs.
#pragma once

#include "db/database.h"

namespace kestrune::tools {

void install_desktop_layer(const db::Database& db);

}  // namespace kestrune::tools
