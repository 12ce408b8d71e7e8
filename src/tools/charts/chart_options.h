// Chart options: the ECharts option object the renderer builds for a
// ChartRequest. The look is fixed per chart kind (white background, centred
// title, grid margins, blue series); the request only brings the title, the
// category labels and the values. build_chart_option also holds the checks
// that refuse a request before any script runs.
#pragma once

#include "core/error.h"
#include "tools/charts/chart_request.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::tools {

using ChartOption = nlohmann::ordered_json;

enum class ChartKind { Bar, Line, Pie };

// The kind named by a chart type, compared after Unicode lower-casing.
std::optional<ChartKind> chart_kind_of(std::string_view chart_type);

// Option setters: each takes the option object and returns it changed.
ChartOption set_background_color(ChartOption option, std::string_view color);
ChartOption set_title_text(ChartOption option, std::string_view text);
ChartOption set_title_left(ChartOption option, std::string_view left);
ChartOption set_title_top(ChartOption option, std::string_view top);
ChartOption set_grid(ChartOption option, std::string_view left, std::string_view right, std::string_view top,
                     std::string_view bottom);
ChartOption set_category_labels(ChartOption option, const std::vector<std::string>& labels);

// The y-axis maximum of a line chart: ceil(1.3 x the largest value), and none
// when there are no values or the largest is not positive (a maximum below
// the values would put every point outside the plot).
std::optional<double> line_axis_max(const std::vector<double>& data);

// The whole option for a request, or the refusal text ("Labels count (3) does
// not match data count (2)", "Pie chart requires at least 2 data points",
// "Unsupported chart type: scatter").
Result<ChartOption> build_chart_option(const ChartRequest& request, ChartKind* kind_out = nullptr);

}  // namespace kestrune::tools
