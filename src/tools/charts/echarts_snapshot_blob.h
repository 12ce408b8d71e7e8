// The chart renderer's V8 start-up snapshot, made at build time by the
// snapshot generator and compiled into the program.
#pragma once

#include <string_view>

namespace kestrune::tools {

std::string_view echarts_snapshot_blob();

}  // namespace kestrune::tools
