// A chart request written as JSON, drawn as an SVG picture. Drawing starts a
// fresh JavaScript engine (about 150 ms), so it runs on a pool of its own, at
// most two charts at once, keyed by the request text and remembered: a
// re-render or a refresh tick draws nothing. Until the picture arrives a
// placeholder of its height holds its place.
#pragma once

#include "tools/charts/chart_request.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/sanitized_html.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::conversations {

// The request a block text stands for: the strict reading, else the lenient
// one (missing or mistyped members take "bar", "Chart", empty texts and 0).
// Fails with the JSON reader's message only when the text is not JSON.
Result<tools::ChartRequest> data_chart_request(std::string_view content);

// A drawn chart: the sanitized picture, or the text of the error look
// ("Chart Error: ..." or "Render Error: ...").
struct DataChartOutcome {
  std::optional<ui::SanitizedHtml> svg;
  std::string error;
  friend bool operator==(const DataChartOutcome&, const DataChartOutcome&) = default;
};
// Reads, draws and sanitizes, on the calling thread.
DataChartOutcome draw_data_chart(std::string_view content);
// The same on the chart pool, remembered by text (the UI thread's memo).
ui::Task<DataChartOutcome> render_data_chart(std::string content);
// The remembered outcome of a text, when there is one.
const DataChartOutcome* remembered_data_chart(const std::string& content);
// Forgets every remembered chart (tests and benchmarks of the first draw).
void forget_data_charts();
// How many charts this process has drawn (benchmarks: a refresh draws none).
uint64_t data_charts_drawn();

struct DataChartProps {
  std::string content;
  bool operator==(const DataChartProps&) const = default;
};
ui::Element DataChart(const DataChartProps& props);

}  // namespace kestrune::screens::conversations
