/*
 * Decides whether a named file may be used as program output. The candidate is made canonical and
 * tested for type and size, then compared with each allowed folder, also canonical, so links and
 * ".." are gone before is_within compares components.
 */
#include "platform/produced_files.h"

#include "platform/attachment_store.h"
#include "platform/python_env.h"

#include <algorithm>
#include <array>

namespace kestrune::platform {

namespace fs = std::filesystem;

// "/a/bc" is not within "/a/b", as whole components are compared. A path equal to the root is not
// within it either.
bool is_within(const fs::path& p, const fs::path& root) {
  auto [root_end, p_it] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return root_end == root.end() && p_it != p.end();
}

ProducedFileRoots ProducedFileRoots::current() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return {ec ? fs::path(".") : cwd, runtime_dir_path()};
}

std::optional<fs::path> resolve_produced_file(const fs::path& candidate, const ProducedFileRoots& roots,
                                              uintmax_t max_bytes) {
  if (candidate.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(candidate.is_absolute() ? candidate : roots.base_dir / candidate, ec);
  if (ec || !fs::is_regular_file(real, ec) || ec) return std::nullopt;
  const auto size = fs::file_size(real, ec);
  if (ec || size > max_bytes) return std::nullopt;
  const std::array<fs::path, 3> allowed = {roots.base_dir / "assets" / "exports", roots.base_dir / kAttachmentFolder,
                                           roots.runtime_dir / "artifacts"};
  for (const auto& root : allowed) {
    const fs::path real_root = fs::canonical(root, ec);
    // A root that does not exist sets ec and is skipped, leaving the others to be tried.
    if (!ec && is_within(real, real_root)) return real;
  }
  return std::nullopt;
}

}  // namespace kestrune::platform
