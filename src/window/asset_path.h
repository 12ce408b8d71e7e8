// Where the app:// scheme finds its files. "/" is the boot page and
// "/assets/<file>" a file of the assets folder; every other path, and every
// path that would leave the folder (".." or "." segments, backslashes, NULs,
// their percent-encoded forms, symlinks pointing outside), is refused.
#pragma once

#include "core/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::window {

inline constexpr std::string_view kBootPage = "index.html";

struct AssetFile {
  std::filesystem::path path;  // canonical, inside the assets folder
  std::string_view mime;
};

// `request_path` is the URI's path as the page asked for it (percent-encoded).
Result<AssetFile> resolve_asset(const std::filesystem::path& assets_dir, std::string_view request_path);

// The content type for a file name's extension; octet-stream when unknown.
std::string_view mime_type_for(const std::filesystem::path& file);

// The "assets" folder beside the running executable.
std::filesystem::path assets_dir_beside_executable();

}  // namespace kestrune::window
