// Puts the desktop layer into the tool runtime's seam: os_tool and
// vision_analysis run the desktop tools with the database's computer-control
// settings, and the launcher and clipboard tools pass the same gate. Called
// once at start-up, before any tool runs.
#pragma once

#include "db/database.h"
#include "tools/common/tool_args.h"
#include "tools/desktop/computer_gate.h"
#include "tools/runtime/desktop_seam.h"

#include <string>

namespace kestrune::tools {

// The seam's slots served by the desktop layer for `db`.
DesktopTools desktop_layer(const db::Database& db);
void install_desktop_layer(const db::Database& db);

// The gate's request for the launcher and the clipboard tools: what the
// operator reviews names the program, or the exact text written.
DesktopActionRequest gate_request(const std::string& tool, const std::string& action, const Json& details);

}  // namespace kestrune::tools
