// The reference for chart figures: a whole `node` process that draws an
// ECharts option (a JSON file) with the same ECharts file at 1200 x 600.
#pragma once

namespace kestrune::bench {

// Arguments: the ECharts script, the option file. Exits 1 unless an SVG came out.
inline constexpr const char* kNodeChartScript = R"(const echarts = require(process.argv[2]);
const option = JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'));
const chart = echarts.init(null, null, { renderer: 'svg', ssr: true, width: 1200, height: 600 });
chart.setOption({ animation: false, progressive: 0 });
chart.setOption(option);
const svg = chart.renderToSVGString();
chart.dispose();
if (!svg.startsWith('<svg')) process.exit(1);
)";

}  // namespace kestrune::bench
