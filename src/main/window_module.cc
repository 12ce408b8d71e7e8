/*
 * Looks up the window's entry function by module and symbol name, then hands the process over to
 * it.
 */
#include "main/window_module.h"

#include "platform/module.h"

#include <cstdio>
#include <cstdlib>

namespace kestrune::app {

void run_window_module() {
  auto entry = platform::module_function<void()>(kWindowModule, kWindowEntry);
  if (!entry) {
    std::fprintf(stderr, "Error: the window could not be started: %s\n", entry.error().to_string().c_str());
    // _Exit runs no exit handlers and need not flush stdio, so buffered output is written first.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  (*entry)();  // ends the process itself
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kestrune::app
