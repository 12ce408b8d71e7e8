// The native export tool: copies a file the program produced into the user's
// Downloads folder. Only files under the produced-file folders are exported
// (tools/produced_files.h); any other path reads as not found.
#pragma once

#include "engine/tools/produced_files.h"
#include "engine/tools/tool_result.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>

namespace kestrune::tools {

// XDG_DOWNLOAD_DIR of user-dirs.dirs; else $USERPROFILE/Downloads; else
// ~/Downloads.
std::filesystem::path export_downloads_dir();

// Input {"path": "<file>"} (leading "/" stripped, so web paths name files under
// the working directory). Output: compact JSON with status, message and
// destination, in that order.
ToolResult export_asset(const nlohmann::ordered_json& args,
                        const ProducedFileRoots& roots = ProducedFileRoots::current(),
                        const std::filesystem::path& downloads = export_downloads_dir());

}  // namespace kestrune::tools
