// The ECharts library script (the pinned npm package's dist/echarts.min.js),
// compiled into the program so the renderer needs no file at run time.
#pragma once

#include <string_view>

namespace kestrune::tools {

std::string_view echarts_script();

}  // namespace kestrune::tools
