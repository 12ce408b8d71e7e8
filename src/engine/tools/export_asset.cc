/*
 * Turns the "path" of a tool call into a produced file and copies it to Downloads under its base
 * name, replacing a file already there. The copy reads from the path that resolve_produced_file
 * answered, not from the caller's text; that text only supplies the name. The failures found here
 * come back as results under the tool's name.
 */
#include "engine/tools/export_asset.h"

#include "core/text.h"
#include "engine/tools/tool_args.h"
#include "platform/user_dirs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace kestrune::tools {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

ToolRuntimeError failure(std::string details) { return ToolRuntimeError::execution_failed("export_asset", details); }

}  // namespace

fs::path export_downloads_dir() {
  if (auto xdg = platform::xdg_download_dir()) return *xdg;
  // An empty USERPROFILE counts as unset.
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return fs::path(profile) / "Downloads";
  return platform::home_dir() / "Downloads";
}

ToolResult export_asset(const ordered_json& args, const ProducedFileRoots& roots, const fs::path& downloads) {
  const ordered_json a = normalize_tool_args(args);
  const auto path_it = a.is_object() ? a.find("path") : a.end();
  if (path_it == a.end() || !path_it->is_string()) return failure("Missing 'path' to export.");
  const std::string& given = path_it->get_ref<const std::string&>();
  // All leading slashes go: "//out/a.png" becomes "out/a.png". For slashes alone the search gives
  // npos, which min() turns into the full length, so the path is empty.
  const std::string path = given.substr(std::min(given.find_first_not_of('/'), given.size()));

  auto source = resolve_produced_file(path, roots);
  // An absolute path that is not a web path still names its file.
  if (!source && !given.empty() && given.front() == '/') source = resolve_produced_file(given, roots);
  if (!source) return failure(fmt::format("Source asset not found: {}", path));

  std::string name = fs::path(path).filename().string();
  // The name goes into the JSON answer, and dump() throws on invalid UTF-8.
  if (name.empty() || utf8_lossy(name) != name) name = "exported_file";
  std::error_code ec;
  fs::create_directories(downloads, ec);  // a failure shows up in the copy
  const fs::path destination = downloads / name;
  // copy_file would follow a link and overwrite the file it points to, so the link itself is
  // removed first.
  if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  ec.clear();
  fs::copy_file(*source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return failure(fmt::format("Failed to copy to Downloads: {}", ec.message()));

  ordered_json out = ordered_json::object();
  out["status"] = "success";
  out["message"] = fmt::format("File exported to Downloads: {}", name);
  out["destination"] = destination.string();
  return out.dump();
}

}  // namespace kestrune::tools
