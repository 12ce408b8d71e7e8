// Program entry: prints the argument line, then runs the command-line shell or
// the desktop window, as the first argument decides. The exit status is 0.
#include "cli/shell.h"
#include "main/logging.h"
#include "main/mode.h"
#include "main/window_module.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::printf("📍 Kestrune launched with args: %s\n", kestrune::app::debug_string_list(args).c_str());
  if (kestrune::app::choose_mode(args) == kestrune::app::Mode::kDesktop) {
    std::fflush(stdout);
    kestrune::app::run_window_module();  // ends the process
  }
  kestrune::app::install_shell_log_filter();
  std::puts("🖥️ Entering CLI mode...");
  std::fflush(stdout);
  auto outcome = kestrune::cli::run_shell_blocking(args, kestrune::cli::default_shell_options());
  if (!outcome) std::fprintf(stderr, "Error: %s\n", outcome.error().to_string().c_str());
  return 0;
}
