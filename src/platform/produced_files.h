// Files that the program itself produces and that model output may name:
// reports and charts under "assets/exports", stored attachments under
// "kestrune_files" and desktop snapshots under the runtime folder's
// "artifacts". A path taken from a model's answer is only ever read (recorded
// as an attachment, exported) when it resolves, symlinks and ".." included, to
// a regular file inside one of these folders and within the size cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrune::platform {

inline constexpr uintmax_t kMaxProducedFileBytes = uintmax_t{100} << 20;

struct ProducedFileRoots {
  // Relative candidates and the two relative roots are taken against it.
  std::filesystem::path base_dir;
  std::filesystem::path runtime_dir;

  // The working directory and the runtime folder.
  static ProducedFileRoots current();
};

// The resolved real path, or none when the candidate is not such a file.
// Whether `p` lies under `root` (both taken as written, component by component).
bool is_within(const std::filesystem::path& p, const std::filesystem::path& root);

std::optional<std::filesystem::path> resolve_produced_file(const std::filesystem::path& candidate,
                                                           const ProducedFileRoots& roots,
                                                           uintmax_t max_bytes = kMaxProducedFileBytes);

}  // namespace kestrune::platform
