// Services that touch the user's files for the screens: open a file or folder
// with the desktop's default program, export an attachment into Downloads,
// and save an exported chart (PNG from a data URL or Base64, or SVG text).
#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "platform/produced_files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

// The program that opens a path, given the path as its one argument.
std::vector<std::string> default_opener();

// Trims the path ("Path is empty" when nothing is left), makes it absolute and
// hands it to the opener as one argument, no shell. A non-zero exit status
// fails with "Failed to open path: {}". Blocking until the opener returns.
Status open_path(std::string_view path, const std::vector<std::string>& opener = default_opener());

// XDG_DOWNLOAD_DIR of user-dirs.dirs; else $USERPROFILE/Downloads; else
// ~/Downloads.
std::filesystem::path export_downloads_dir();

struct ExportedFile {
  std::string name;  // the file name in Downloads
  std::filesystem::path destination;
};

// Copies a file the program produced into `downloads` under its own name
// ("exported_file" when the name is not valid UTF-8), replacing a file of that
// name but never writing through a symlink. `path` has its leading "/"
// stripped, so web paths name files under the working directory; an absolute
// path still names its file. Only files under the produced-file roots are
// copied: errors "Source asset not found: {path}" and
// "Failed to copy to Downloads: {reason}". `name` replaces the file's own
// name in Downloads when it is a plain file name (a stored attachment keeps
// the name the user picked, not its folder's unique one); either is reduced
// to a safe name first (safe_file_name of attachment_store.h).
Result<ExportedFile> copy_to_downloads(std::string_view path, const ProducedFileRoots& roots,
                                       const std::filesystem::path& downloads,
                                       const std::optional<std::string>& name = std::nullopt);

// The export tool's message, "File exported to Downloads: {name}"; failures
// read "Export failed: Tool 'export_asset' failed: {reason}", as the tool's.
Result<std::string> export_attachment(std::string_view path,
                                      const std::filesystem::path& downloads = export_downloads_dir(),
                                      const ProducedFileRoots& roots = ProducedFileRoots::current(),
                                      const std::optional<std::string>& name = std::nullopt);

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

}  // namespace kestrune::platform
