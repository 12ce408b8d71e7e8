/*
 * Keeps one process-wide DesktopTools that installing replaces whole; readers get a reference to
 * it, not a copy.
 */
#include "tools/runtime/desktop_seam.h"

namespace kestrune::tools {

namespace {

DesktopTools& slots() {
  static DesktopTools tools;
  return tools;
}

}  // namespace

void install_desktop_tools(DesktopTools tools) { slots() = std::move(tools); }

const DesktopTools& desktop_tools() { return slots(); }

}  // namespace kestrune::tools
