/*
 * Locates the runtime folder, a Python command and project files by trying candidates in a fixed
 * order and taking the first that works. Folder and script lookups share candidate_base_dirs, so
 * the working directory wins over the executable's folder. Nothing is cached: each call looks at
 * the file system again, and find_python starts processes.
 */
#include "platform/python_env.h"

#include "core/text.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

#include <array>
#include <cstdlib>

namespace kestrune::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScriptDirNames[] = {"tool_scripts", "src/engine/scripts", "agents-scripts"};
// Each prefix ends in "/", so what remains after cutting it is relative to a script folder.
constexpr std::string_view kScriptPrefixes[] = {"agents-scripts/", "src/engine/scripts/", "tool_scripts/"};

// A probe that hangs (a broken shim waiting on a terminal) must not stall the
// caller for ever.
constexpr std::chrono::seconds kProbeTimeout{10};

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Runs the command with "--version" added; a failed start, a non-zero exit and a time-out all
// count as not working.
bool probe(const std::vector<std::string>& command) {
  platform::ProcessSpec spec;
  spec.argv = command;
  spec.argv.push_back("--version");
  // The limit holds per candidate: find_python tries at most five, so it can block for about 50
  // seconds.
  spec.timeout = kProbeTimeout;
  spec.max_stdout_bytes = spec.max_stderr_bytes = 4096;
  auto r = platform::run_process(spec);
  return r && r->succeeded();
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

fs::path runtime_dir_path() {
  const fs::path base = platform::user_runtime_dir().value_or(platform::user_cache_dir());
  const fs::path dir = base / kRuntimeDirName;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(dir, ec);
  return ec ? dir : real;
}

std::optional<std::vector<std::string>> find_python() {
  std::vector<std::vector<std::string>> candidates;
  if (const char* env = std::getenv("KESTRUNE_PYTHON")) {
    std::string program = trim(env);
    // The variable is one program path, not a command line: blanks inside it are kept and no
    // arguments are split off.
    if (!program.empty()) candidates.push_back({program});
  }
  candidates.push_back({"python"});
  candidates.push_back({"py", "-3"});
  candidates.push_back({"py"});
  candidates.push_back({"python3"});
  for (auto& c : candidates) {
    if (probe(c)) return c;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> python_unavailable_error() {
  if (auto found = find_python()) return std::move(*found);
  return Error(std::string(kNoPythonMessage));
}

std::vector<fs::path> candidate_base_dirs() {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) out.push_back(cwd);
  // When the working directory can't be read, `out` is empty and the executable's folder becomes
  // the only base.
  if (auto exe = executable_dir(); exe && (out.empty() || *exe != out.front())) out.push_back(*exe);
  return out;
}

std::optional<fs::path> resolve_project_dir(const fs::path& name) {
  if (name.is_absolute()) return entry_exists(name) ? std::optional(name) : std::nullopt;
  for (const auto& base : candidate_base_dirs()) {
    fs::path p = base / name;
    if (entry_exists(p)) return p;
  }
  return std::nullopt;
}

std::vector<fs::path> find_scripts_dir() {
  std::vector<fs::path> out;
  for (auto name : kScriptDirNames) {
    auto dir = resolve_project_dir(fs::path(name));
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec)) continue;
    bool seen = false;
    // Two names can lead to the same path only as written; links to one folder are not resolved
    // here and stay separate entries.
    for (const auto& o : out) seen = seen || o == *dir;
    if (!seen) out.push_back(*dir);
  }
  return out;
}

fs::path resolve_script_path(std::string_view script_path) {
  std::string text(script_path);
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  const fs::path p(text);
  if (p.is_absolute()) return p;
  std::vector<fs::path> candidates;
  for (auto prefix : kScriptPrefixes) {
    if (text.rfind(prefix, 0) != 0) continue;
    const std::string rest = text.substr(prefix.size());
    // The prefix is replaced by each script folder in turn: "tool_scripts/a.py" is also tried as
    // "a.py" in "src/engine/scripts" and "agents-scripts". These come before the path taken as
    // written under the base folders.
    for (const auto& dir : find_scripts_dir()) candidates.push_back(dir / rest);
    break;
  }
  for (const auto& base : candidate_base_dirs()) candidates.push_back(base / p);
  for (const auto& c : candidates) {
    if (entry_exists(c)) return c;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // Nothing exists at this path; returning it anyway gives the caller a concrete file name to fail
  // on.
  return (ec ? fs::path(".") : cwd) / p;
}

}  // namespace kestrune::platform
