// The user's standard folders as the XDG base-directory and user-dirs
// conventions name them. Only absolute values of the variables count; a
// relative one is ignored as the conventions say.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrune::platform {

// $HOME, else the password database's home folder; empty when neither is known.
std::filesystem::path home_dir();

// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path user_cache_dir();

// $XDG_RUNTIME_DIR when it is set to an absolute path.
std::optional<std::filesystem::path> user_runtime_dir();

// XDG_DOWNLOAD_DIR of ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, when that
// file names one ("$HOME/..." or an absolute path).
std::optional<std::filesystem::path> xdg_download_dir();

}  // namespace kestrune::platform
