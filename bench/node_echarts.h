// The script a bare `node` process runs as the reference for our charts:
// node render.js ECHARTS_JS OPTION_JSON draws the option as our renderer
// does (1200 x 600, SVG, no animation) and fails unless it got an SVG.
#pragma once

namespace kestrune::bench {

inline constexpr const char* kNodeRenderScript = R"(const echarts = require(process.argv[2]);
const option = JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'));
const chart = echarts.init(null, null, { renderer: 'svg', ssr: true, width: 1200, height: 600 });
chart.setOption({ animation: false, progressive: 0 });
chart.setOption(option);
const svg = chart.renderToSVGString();
chart.dispose();
if (!svg.startsWith('<svg')) process.exit(1);
)";

}  // namespace kestrune::bench
