// Staging of Python tools: every tool row with the language "python" is
// written as one file into the private runtime folder, next to the substitute
// "requests" and "bs4" modules. The folder is created mode 0700 and must be
// owned by the user; files are replaced by rename, never written through a
// link. A tool whose name is not a plain file name is skipped with a warning.
#pragma once

#include "backend/agents_tools.h"
#include "core/error.h"
#include "db/connection.h"
#include "db/database.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

// "" when the name already holds a ".", else ".py".
std::string_view script_suffix(std::string_view tool_name);

// Writes the two modules and the tools into dir (created when missing);
// returns dir as text. Fails only when the folder or a module cannot be
// written; single tools are reported on standard output and skipped.
Result<std::string> stage_python_tools(const std::vector<backend::ToolRecord>& tools, const std::filesystem::path& dir);

// Lists the tools (a failed read counts as none) and stages them into
// platform::runtime_dir_path(). The Database form reads on the worker and writes the
// files on the calling thread.
Result<std::string> stage_python_runtime(db::Connection& conn);
Result<std::string> stage_python_runtime(const db::Database& db);

}  // namespace kestrune::tools
