#include "platform/module.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace kestrune::platform {

namespace {

std::string last_dl_error() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

// Lazy binding: the window module's libraries have far more symbols than one
// start-up uses, and a module is always built with the program it belongs to.
Result<void*> open_module(const std::string& file) {
  // Linked in already (tests link the modules they need).
  if (void* linked = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD)) return linked;
  auto dir = program_dir();
  if (!dir) return dir.error();
  const std::filesystem::path path = *dir / file;
  if (void* opened = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) return opened;
  return Error(last_dl_error());
}

}  // namespace

Result<std::filesystem::path> program_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(fmt::format("cannot find the running program: {}", ec.message()));
  return exe.parent_path();
}

Result<void*> module_symbol(std::string_view file, const char* symbol) {
  static std::mutex mutex;
  static std::map<std::string, void*, std::less<>> opened;
  std::lock_guard lock(mutex);
  auto it = opened.find(file);
  if (it == opened.end()) {
    auto handle = open_module(std::string(file));
    if (!handle) return Error(fmt::format("the module {} could not be loaded: {}", file, handle.error().to_string()));
    it = opened.emplace(std::string(file), *handle).first;
  }
  dlerror();
  void* address = dlsym(it->second, symbol);
  if (!address) return Error(fmt::format("the module {} has no {}: {}", file, symbol, last_dl_error()));
  return address;
}

}  // namespace kestrune::platform
