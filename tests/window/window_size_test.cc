// The window's first size against the screen's work area.
#include "window/window_size.h"

#include <gtest/gtest.h>

namespace kestrune::window {
namespace {

TEST(WindowFirstSize, TheDefaultIsCutOnlyWhereTheWorkAreaIsSmaller) {
  struct Case {
    const char* screen;
    WindowRect area;
    // Rows that give only a size leave the remaining members at their defaults, meaning no
    // placement is requested. Rows with a cut also expect true and the area's origin.
    FirstPlacement want;
  };
  // clang-format off
  const Case cases[] = {
      {"small screen",            {0, 0, 1024, 700},    {1024, 700, true, 0, 0}},
      {"large screen",            {0, 0, 1920, 1080},   {1280, 800}},
      {"exactly the default",     {0, 0, 1280, 800},    {1280, 800}},
      {"only too short",          {0, 0, 1600, 768},    {1280, 768, true, 0, 0}},
      {"only too narrow",         {0, 0, 1200, 900},    {1200, 800, true, 0, 0}},
      {"panel above, area moved", {0, 32, 1366, 736},   {1280, 736, true, 0, 32}},
      {"second monitor",          {1920, 0, 1024, 600}, {1024, 600, true, 1920, 0}},
      {"no monitor known",        {},                   {1280, 800}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // For the panel row, 1280 fits within 1366 but 800 exceeds 736, so the result is 1280x736 at
    // 0,32. An empty area keeps the full default instead of shrinking to zero.
    EXPECT_EQ(first_placement(1280, 800, c.area), c.want) << c.screen;
  }
}

}  // namespace
}  // namespace kestrune::window
