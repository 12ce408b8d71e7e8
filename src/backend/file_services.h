// Services that touch the user's files for the screens: open a file or folder
// with the desktop's default program, export an attachment into Downloads,
// and save an exported chart (PNG from a data URL or Base64, or SVG text).
#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "engine/tools/export_asset.h"
#include "engine/tools/produced_files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

// The program that opens a path, given the path as its one argument.
std::vector<std::string> default_opener();

// Trims the path ("Path is empty" when nothing is left), makes it absolute and
// hands it to the opener as one argument, no shell. A non-zero exit status
// fails with "Failed to open path: {}". Blocking until the opener returns.
Status open_path(std::string_view path, const std::vector<std::string>& opener = default_opener());

// The export tool's "message", or "File exported."; tool failures read
// "Export failed: {}".
Result<std::string> export_attachment(std::string_view path,
                                      const std::filesystem::path& downloads = tools::export_downloads_dir(),
                                      const tools::ProducedFileRoots& roots = tools::ProducedFileRoots::current());

struct SaveExportOptions {
  // Downloads/Kestrune/Charts when the user has a Downloads folder, else
  // assets/exports/Kestrune/Charts.
  std::optional<std::filesystem::path> charts_dir;
  // Shows the folder after a successful write; started detached by default.
  std::function<void(const std::filesystem::path&)> show_folder;
  Clock clock = Clock::system();
};

std::filesystem::path default_charts_dir();

// "{name}_{%Y%m%d_%H%M%S}.{ext}" with the name's characters other than
// letters, digits, "_" and "-" turned into "_" and the extension lower-cased.
std::string export_file_name(std::string_view name, std::string_view extension, const Clock& clock);

// Writes the file and returns its name; errors are plain message texts
// ("Base64 decode error: {}", or the system's message of a failed write).
Result<std::string> save_export(std::string_view name, std::string_view data, std::string_view extension,
                                const SaveExportOptions& options = {});

// Standard Base64 with canonical padding.
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace kestrune::backend
