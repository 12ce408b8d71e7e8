// The folder that holds the files of chat messages: the files a user picks
// and copies of the files a reply names. A stored name is made from the name
// the file came with, reduced to characters that are safe in any folder and
// cut to the file system's limit on a name (its extension kept), behind a
// prefix that keeps one message's file from replacing another's. The rows
// keep the name as it came; only the file on disk carries the safe name.
#pragma once

#include "core/error.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

inline constexpr std::string_view kAttachmentFolder = "kestrune_files";

// Letters and digits of any script, ".", "-", "_" and inner spaces are kept;
// every other character (controls, "/", "\", bytes that are not UTF-8) becomes
// "_". A name that is nothing but dots or nothing at all becomes "file", and a
// leading dot "_" (no hidden files). Cut at a character boundary to
// `max_bytes`, keeping an extension of up to 16 bytes.
std::string safe_file_name(std::string_view name, std::size_t max_bytes = 255);

class AttachmentStore {
 public:
  // The folder `base_dir`/kestrune_files (made on the first write).
  explicit AttachmentStore(std::filesystem::path base_dir);

  const std::filesystem::path& base_dir() const { return base_dir_; }
  std::filesystem::path root() const { return base_dir_ / kAttachmentFolder; }

  // "{prefix}-{safe name}" within the file system's name limit.
  std::string stored_name(std::string_view prefix, std::string_view name) const;

  // Writes the bytes under the stored name and returns the path the rows
  // hold ("kestrune_files/{stored name}"). A failed write leaves no file and
  // fails with "Could not store {name}: {the system's reason}".
  Result<std::string> write(std::string_view prefix, std::string_view name, std::string_view bytes) const;

  // Copies a file in (replacing a file of that name, never through a
  // symlink); the same path and failure as `write`. A file already stored
  // there is left as it is.
  Result<std::string> copy_in(std::string_view prefix, const std::filesystem::path& from, std::string_view name) const;

  // Removes the stored files among `paths` (relative ones taken against the
  // base folder); anything outside the folder, a folder or a missing file is
  // left alone.
  void remove(const std::vector<std::string>& paths) const;

 private:
  std::size_t name_limit() const;
  std::filesystem::path base_dir_;
};

}  // namespace kestrune::platform
