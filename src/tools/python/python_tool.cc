/*
 * Runs a Python tool as a child process and turns its outcome into a tool result. The script path
 * is settled first, then the interpreter, which comes from a mutex-guarded cache shared by all
 * runs; the arguments are reduced to one command-line string. Interpreter discovery and the
 * process itself go through offload, so the coroutine waits without blocking its executor. A run
 * that gives no process result leads to one fresh discovery and at most one retry.
 */
#include "tools/python/python_tool.h"

#include "core/offload.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/process.h"
#include "platform/python_env.h"
#include "tools/python/python_runtime.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kestrune::tools {

namespace {

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

// The error_code overload does not throw; a path that cannot be examined counts as absent.
bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Discovery starts up to five interpreters; a tool run reuses the last
// answer while the variables that steer it are unchanged, and probes again
// when that interpreter fails to start.
struct InterpreterCache {
  std::mutex mu;
  std::string key;
  std::optional<std::vector<std::string>> command;
};

InterpreterCache& interpreter_cache() {
  static InterpreterCache cache;
  return cache;
}

// An unset variable and an empty one give the same key.
std::string discovery_key() {
  const char* python = std::getenv("KESTRUNE_PYTHON");
  const char* path = std::getenv("PATH");
  return std::string(python ? python : "") + '\n' + (path ? path : "");
}

// The lock is held during discovery, so concurrent callers wait and then reuse the answer instead
// of starting interpreters of their own. A failed discovery leaves command empty, so the next call
// probes again.
std::optional<std::vector<std::string>> cached_interpreter() {
  auto& cache = interpreter_cache();
  std::lock_guard lock(cache.mu);
  if (cache.command && cache.key == discovery_key()) return cache.command;
  cache.key = discovery_key();
  auto found = platform::python_unavailable_error();
  cache.command = found ? std::optional(*found) : std::nullopt;
  return cache.command;
}

void forget_interpreter() {
  auto& cache = interpreter_cache();
  std::lock_guard lock(cache.mu);
  cache.command.reset();
}

// The spec keeps only a pointer to the flag, so the flag must outlive run_process, which it does
// as the caller's reference.
Result<platform::ProcessResult> run_script(platform::ProcessSpec spec, const std::atomic<bool>& cancel) {
  spec.cancel = &cancel;
  return platform::run_process(spec);
}

}  // namespace

// For Python the staged copy wins over script_path, and a path is returned only if it exists. For
// other languages the resolved path is returned without that check.
std::optional<std::filesystem::path> resolve_tool_script_path(const backend::ToolRecord& tool) {
  if (tool.language != "python") {
    if (!tool.script_path) return std::nullopt;
    return platform::resolve_script_path(*tool.script_path);
  }
  if (is_plain_file_name(tool.name)) {
    auto staged = platform::runtime_dir_path() / (tool.name + std::string(script_suffix(tool.name)));
    if (entry_exists(staged)) return staged;
  }
  if (tool.script_path) {
    auto resolved = platform::resolve_script_path(*tool.script_path);
    if (entry_exists(resolved)) return resolved;
  }
  return std::nullopt;
}

// The first matching rule decides, and members it does not pick are not passed on: {"query":
// "cats", "limit": 5} gives only the value of "query", and "url" goes before "query" when both are
// there. A lone member is taken whatever its key, so {"city": "Rome"} gives the value of "city".
std::string python_tool_input(const Json& args) {
  if (!args.is_object()) return compact_json(args);
  if (auto it = args.find("input"); it != args.end()) return text_or_json(*it);
  if (auto it = args.find("args"); it != args.end()) return compact_json(*it);
  if (args.size() == 1) return text_or_json(args.begin().value());
  for (auto key : {"url", "query"}) {
    if (auto it = args.find(key); it != args.end()) return text_or_json(*it);
  }
  return compact_json(args);
}

boost::asio::awaitable<ToolResult> run_python_tool(backend::ToolRecord tool, Json args, uint64_t timeout_ms) {
  auto script = resolve_tool_script_path(tool);
  if (!script) co_return ToolRuntimeError::missing_executable(tool.name);
  // Discovery starts interpreters (about 150 ms each): on the pool, not the executor.
  auto discover = [](const std::atomic<bool>&) { return cached_interpreter(); };
  auto interpreter = co_await offload(discover);
  if (!interpreter) co_return ToolRuntimeError::missing_python(std::string(platform::kNoPythonMessage));

  platform::ProcessSpec spec;
  spec.argv = *interpreter;
  spec.argv.push_back(utf8_lossy(script->string()));
  spec.argv.push_back(python_tool_input(args));
  spec.timeout = std::chrono::milliseconds(timeout_ms);
  // The job holds its own copy of spec, so the change to spec.argv below cannot reach it.
  auto job = [spec](const std::atomic<bool>& cancel) { return run_script(spec, cancel); };
  auto run = co_await offload(job);
  if (!run) {
    // The interpreter found earlier may be gone: probe once more.
    auto rediscover = [](const std::atomic<bool>&) {
      forget_interpreter();
      return cached_interpreter();
    };
    // The same command again would gain nothing, so only a different one is tried. A script that
    // ran and exited with an error has a result and does not come here.
    if (auto again = co_await offload(rediscover); again && *again != *interpreter) {
      // Only the interpreter's own words are swapped: with a two-word command, the first two
      // entries go, the new command takes their place, and script path and input stay behind it.
      spec.argv.erase(spec.argv.begin(), spec.argv.begin() + static_cast<long>(interpreter->size()));
      spec.argv.insert(spec.argv.begin(), again->begin(), again->end());
      auto retry = [spec](const std::atomic<bool>& cancel) { return run_script(spec, cancel); };
      run = co_await offload(retry);
    }
  }
  if (!run) co_return ToolRuntimeError::execution_failed(tool.name, run.error().message());
  // Timeout and cancellation are tested before the exit status, so a stopped process is reported
  // by its cause and not as a failed script.
  if (run->timed_out) co_return ToolRuntimeError::timed_out(tool.name, timeout_ms);
  if (run->cancelled) co_return ToolRuntimeError::execution_failed(tool.name, "Cancelled.");
  if (!run->succeeded()) {
    std::string out = utf8_lossy(run->stdout_bytes) + "\n" + utf8_lossy(run->stderr_bytes);
    co_return ToolRuntimeError::execution_failed(tool.name, trim_unicode(out));
  }
  co_return utf8_lossy(run->stdout_bytes);
}

}  // namespace kestrune::tools
