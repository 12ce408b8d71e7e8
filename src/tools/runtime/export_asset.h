// The native export tool: copies a file the program produced into the user's
// Downloads folder. Only files under the produced-file folders are exported
// (tools/produced_files.h); any other path reads as not found.
#pragma once

#include "platform/file_services.h"
#include "platform/produced_files.h"
#include "tools/common/tool_result.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>

namespace kestrune::tools {

// Input {"path": "<file>"} (leading "/" stripped, so web paths name files under
// the working directory). Output: compact JSON with status, message and
// destination, in that order.
ToolResult export_asset(const nlohmann::ordered_json& args,
                        const platform::ProducedFileRoots& roots = platform::ProducedFileRoots::current(),
                        const std::filesystem::path& downloads = platform::export_downloads_dir());

}  // namespace kestrune::tools
