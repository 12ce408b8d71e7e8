// Where the tool runtime finds things: the private runtime folder of staged
// Python tools, a working Python interpreter, and the project folders (tool
// script folders, agent definitions) looked up under the working directory and
// beside the executable. Nothing here touches the database, so the data-access
// layer and the runtime can both use it.
#pragma once

#include "core/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

inline constexpr std::string_view kRuntimeDirName = "kestrune_runtime";
inline constexpr std::string_view kNoPythonMessage =
    "No working Python interpreter found. Set KESTRUNE_PYTHON or install Python 3.";

// The per-user runtime folder: $XDG_RUNTIME_DIR/kestrune_runtime, else the
// user's cache folder. Symlinks in the existing part are resolved so callers
// see the real place. Not created here.
std::filesystem::path runtime_dir_path();

// The first of KESTRUNE_PYTHON, python, "py -3", py and python3 that runs
// "--version" with exit status 0: the program first, then its fixed arguments.
// Probes every call.
std::optional<std::vector<std::string>> find_python();

// find_python, or the error kNoPythonMessage.
Result<std::vector<std::string>> python_unavailable_error();

// The working directory, then the executable's folder when it differs.
std::vector<std::filesystem::path> candidate_base_dirs();

// An absolute name when something exists there; a relative one joined to the
// first base folder where something exists. Not checked to be a directory.
std::optional<std::filesystem::path> resolve_project_dir(const std::filesystem::path& name);

// Every existing one of "tool_scripts", "src/engine/scripts" and
// "agents-scripts", in that order, without repeats.
std::vector<std::filesystem::path> find_scripts_dir();

// A tool's script path ("\" read as "/") to the file to read: absolute paths
// as given; relative ones looked up in the script folders, then the base
// folders; the working directory joined with it when found nowhere.
std::filesystem::path resolve_script_path(std::string_view script_path);

}  // namespace kestrune::platform
