// The window module's one entry point (main/window_module.h opens it).
#include "main/desktop.h"

extern "C" [[noreturn]] void kestrune_run_window() { kestrune::app::run_desktop(); }
