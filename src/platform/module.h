// The program's modules: the parts that bring heavy libraries (the window with
// WebKitGTK, the chart engine with V8, the PDF reader with poppler) are shared
// objects beside the executable, opened on first use, so a command that never
// draws a chart or opens a window never loads them. They are found beside the
// running executable itself (/proc/self/exe), whatever the working folder.
// A binary that links a module directly (the tests) uses the linked copy.
// Modules stay loaded until the process ends.
#pragma once

#include "core/error.h"

#include <filesystem>
#include <string_view>

namespace kestrune::platform {

// The folder of the running executable.
Result<std::filesystem::path> program_dir();

// The address of `symbol` in the module `file` (e.g. "libkestrune-charts.so"),
// opening the module on first use; thread-safe. The error names the module
// and what the loader said.
Result<void*> module_symbol(std::string_view file, const char* symbol);

// module_symbol typed as the entry's function type.
template <class Function>
Result<Function*> module_function(std::string_view file, const char* symbol) {
  auto found = module_symbol(file, symbol);
  if (!found) return found.error();
  return reinterpret_cast<Function*>(*found);
}

}  // namespace kestrune::platform
