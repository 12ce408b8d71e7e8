// Captures the whole X screen (the root window spans every monitor) to a PNG file.
#pragma once

#include "core/error.h"

#include <cstdint>
#include <filesystem>

namespace kestrune::platform {

struct ScreenCapture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
};

Result<ScreenCapture> capture_screen_png(const std::filesystem::path& file);

}  // namespace kestrune::platform
