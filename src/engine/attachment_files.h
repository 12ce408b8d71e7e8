// Where the engine finds an attachment's bytes. Attachments of files in the
// web-view asset folder are stored as web paths ("/assets/exports/chart.png");
// they name the folder "assets" under the base folder, not the file system's
// root. Every read of attachment bytes in the engine goes through
// `attachment_disk_path`.
#pragma once

#include "core/error.h"
#include "core/file_read.h"  // the engine reads attachment bytes with these

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::engine {

// `base_dir` empty: relative to the working directory.
std::filesystem::path attachment_disk_path(std::string_view stored_path, const std::filesystem::path& base_dir);

}  // namespace kestrune::engine
