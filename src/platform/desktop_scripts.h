// The desktop "scripts": each operation that the desktop tools hand to a
// script runner (window snapshot, browser windows, process list, element
// inspection and actions, screenshot, file open/read/search, launching
// programs and links), built in C++ over X11, AT-SPI, /proc and GIO. Each
// prints exactly one compact JSON object on success, or fails with a nonzero
// status and its error text, as the scripts they stand in for did.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

struct ScriptOutput {
  int exit_code = 0;
  std::string out;
  std::string err;
};

ScriptOutput desktop_snapshot_script();
ScriptOutput browser_windows_script();
ScriptOutput process_list_script();
ScriptOutput element_inspection_script(const nlohmann::ordered_json& selector);
ScriptOutput element_action_script(const nlohmann::ordered_json& selector, std::string_view action,
                                   std::string_view text);
ScriptOutput screenshot_script(const std::filesystem::path& file);
ScriptOutput open_file_script(std::string_view path);
ScriptOutput read_file_script(std::string_view path);
// Roots: the working folder, then Desktop, Documents, Downloads and OneDrive under home.
ScriptOutput file_search_script(std::string_view query, const std::filesystem::path& working_dir,
                                const std::filesystem::path& home_dir);
ScriptOutput launch_script(std::string_view target);
ScriptOutput open_link_script(std::string_view link);

}  // namespace kestrune::platform

namespace kestrune::platform {
// Standard output of `rg --files <dir>`; nothing when rg cannot be started or fails.
std::optional<std::string> list_workspace_files(const std::filesystem::path& dir);
}  // namespace kestrune::platform
