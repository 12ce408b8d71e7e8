/*
 * Cuts each side to the work area separately and asks for a move to its corner if either was cut:
 * 1280x800 in 1024x900 gives 1024x800.
 */
#include "window/window_size.h"

#include <algorithm>

namespace kestrune::window {

FirstPlacement first_placement(int want_width, int want_height, const WindowRect& work_area) {
  FirstPlacement p{want_width, want_height};
  if (work_area.width <= 0 || work_area.height <= 0) return p;
  p.width = std::min(want_width, work_area.width);
  p.height = std::min(want_height, work_area.height);
  if (p.width != want_width || p.height != want_height) {
    p.move = true;
    p.x = work_area.x;
    p.y = work_area.y;
  }
  return p;
}

}  // namespace kestrune::window
