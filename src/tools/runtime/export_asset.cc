/*
 * Turns a tool call into one platform::copy_to_downloads call. The arguments are normalized, a
 * string "path" is required, and the roots and the Downloads folder are passed on unchanged. Both
 * ways to fail go through failure(), so each error carries the tool's name.
 */
#include "tools/runtime/export_asset.h"

#include "core/text.h"
#include "platform/file_services.h"
#include "tools/common/tool_args.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune::tools {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

ToolRuntimeError failure(std::string details) { return ToolRuntimeError::execution_failed("export_asset", details); }

}  // namespace

ToolResult export_asset(const ordered_json& args, const platform::ProducedFileRoots& roots, const fs::path& downloads) {
  const ordered_json a = normalize_tool_args(args);
  // Arguments that are no object end up at a.end() like a missing key, so the next test covers
  // both.
  const auto path_it = a.is_object() ? a.find("path") : a.end();
  if (path_it == a.end() || !path_it->is_string()) return failure("Missing 'path' to export.");
  const std::string& given = path_it->get_ref<const std::string&>();

  auto copied = platform::copy_to_downloads(given, roots, downloads);
  if (!copied) return failure(copied.error().message());

  ordered_json out = ordered_json::object();
  out["status"] = "success";
  out["message"] = fmt::format("File exported to Downloads: {}", copied->name);
  out["destination"] = copied->destination.string();
  return out.dump();
}

}  // namespace kestrune::tools
