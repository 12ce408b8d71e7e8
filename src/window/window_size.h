// The window's first size: its own default, cut to the screen's work area
// when the screen is smaller, so that without a window manager it never runs
// past the screen's edge. A larger screen keeps the default size.
#pragma once

namespace kestrune::window {

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

struct FirstPlacement {
  int width = 0, height = 0;
  bool move = false;  // cut to the work area: placed at its corner too
  int x = 0, y = 0;
  bool operator==(const FirstPlacement&) const = default;
};

// An empty work area (no monitor known) leaves the wanted size as it is.
FirstPlacement first_placement(int want_width, int want_height, const WindowRect& work_area);

}  // namespace kestrune::window
