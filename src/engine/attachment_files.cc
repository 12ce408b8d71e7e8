/*
 * Turns a stored attachment path into a disk path, placing relative ones under the base folder.
 */
#include "engine/attachment_files.h"

namespace kestrune::engine {

namespace {

constexpr std::string_view kAssetsWebPrefix = "/assets/";

}  // namespace

std::filesystem::path attachment_disk_path(std::string_view stored_path, const std::filesystem::path& base_dir) {
  std::filesystem::path path;
  if (stored_path.starts_with(kAssetsWebPrefix)) {
    // Without its leading slash the path is relative, so the base folder still applies below.
    path = std::filesystem::path(stored_path.substr(1));
  } else {
    path = std::filesystem::path(stored_path);
  }
  if (path.is_absolute() || base_dir.empty()) return path;
  return base_dir / path;
}

}  // namespace kestrune::engine
