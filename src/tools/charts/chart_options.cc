/*
 * Turns a chart request into the option tree that the chart script draws. build_chart_option
 * checks the request, resolves its type text to a kind, looks up that kind's row in kStyles, and
 * passes one option object by move through the setters. Axes or a legend follow by kind, and
 * series_of adds the values last. The code keeps no state between calls, and the count check has
 * to come before series_of, which indexes labels by data position.
 */
#include "tools/charts/chart_options.h"

#include "core/unicode_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kestrune::tools {

namespace {

constexpr std::string_view kSeriesColor = "#3b82f6";

struct GridMargins {
  std::string_view left, right, top, bottom;
};

// The fixed look of each kind, one row per kind.
struct ChartStyle {
  // Also the lookup key of style_of; chart_kind_of compares `name` with lower-cased text, so names
  // here must be lower case.
  ChartKind kind;
  std::string_view name;
  std::string_view background;
  std::string_view title_left;
  std::string_view title_top;
  // Empty for a pie, which has no axes to place; build_chart_option then writes no "grid" member.
  std::optional<GridMargins> grid;
  bool category_axis;
};

// The picture is 1200 x 600 and is shown at the width of a chat reply (about
// 560 px in the narrowest window): texts are sized so they read at 11 px or
// more there, and the margins around the plot stay small.
constexpr int kTitleFontSize = 30;
constexpr int kLabelFontSize = 24;

constexpr ChartStyle kStyles[] = {
    {ChartKind::Bar, "bar", "#ffffff", "center", "10", GridMargins{"3%", "3%", "14%", "3%"}, true},
    {ChartKind::Line, "line", "#ffffff", "center", "10", GridMargins{"3%", "4%", "14%", "3%"}, true},
    {ChartKind::Pie, "pie", "#ffffff", "center", "10", std::nullopt, false},
};

const ChartStyle& style_of(ChartKind kind) {
  for (const auto& s : kStyles) {
    if (s.kind == kind) return s;
  }
  // Not reached while each ChartKind has a row; a new kind without one would silently get the bar
  // look.
  return kStyles[0];
}

ChartOption series_of(ChartKind kind, const ChartRequest& request) {
  ChartOption s = ChartOption::object();
  switch (kind) {
    case ChartKind::Bar:
      s["type"] = "bar";
      s["data"] = request.data;
      s["itemStyle"] = {{"color", kSeriesColor}, {"borderRadius", 4}};
      break;
    case ChartKind::Line:
      s["type"] = "line";
      s["name"] = "Value";
      s["data"] = request.data;
      s["smooth"] = false;
      s["symbolSize"] = 10;
      s["itemStyle"] = {{"color", kSeriesColor}};
      s["lineStyle"] = {{"color", kSeriesColor}, {"width", 3}};
      s["areaStyle"] = {{"opacity", 0.15}};
      break;
    case ChartKind::Pie: {
      s["type"] = "pie";
      s["name"] = "Value";
      // Two radii make a ring: the inner edge at 35% and the outer at 65%.
      s["radius"] = {"35%", "65%"};
      s["center"] = {"50%", "50%"};
      ChartOption items = ChartOption::array();
      // A pie has no category axis, so each label travels with its value: labels {"A","B"} and
      // data {3,5} give {name:"A",value:3} and {name:"B",value:5}. Equal lengths are a
      // precondition.
      for (size_t i = 0; i < request.data.size(); ++i) {
        items.push_back({{"name", request.labels[i]}, {"value", request.data[i]}});
      }
      s["data"] = std::move(items);
      // "{c}" is the ECharts placeholder for the item's value; the names appear in the legend
      // instead.
      s["label"] = {{"formatter", "{c}"}, {"fontSize", kLabelFontSize}};
      s["itemStyle"] = {{"borderRadius", 6}};
      break;
    }
  }
  return s;
}

}  // namespace

std::optional<ChartKind> chart_kind_of(std::string_view chart_type) {
  // "BAR" and "Bar" both become "bar" here. Surrounding spaces are not trimmed, so " bar" finds no
  // row.
  const std::string lower = unicode_lower(chart_type);
  for (const auto& s : kStyles) {
    if (s.name == lower) return s.kind;
  }
  return std::nullopt;
}

ChartOption set_background_color(ChartOption option, std::string_view color) {
  option["backgroundColor"] = color;
  return option;
}

ChartOption set_title_text(ChartOption option, std::string_view text) {
  // Indexing creates "title" when it is absent and otherwise keeps its other members, so the three
  // title setters work in any order.
  option["title"]["text"] = text;
  return option;
}

ChartOption set_title_left(ChartOption option, std::string_view left) {
  option["title"]["left"] = left;
  return option;
}

ChartOption set_title_top(ChartOption option, std::string_view top) {
  option["title"]["top"] = top;
  return option;
}

ChartOption set_grid(ChartOption option, std::string_view left, std::string_view right, std::string_view top,
                     std::string_view bottom) {
  auto& grid = option["grid"];
  grid["left"] = left;
  grid["right"] = right;
  grid["top"] = top;
  grid["bottom"] = bottom;
  return option;
}

ChartOption set_category_labels(ChartOption option, const std::vector<std::string>& labels) {
  auto& axis = option["xAxis"];
  axis["type"] = "category";
  axis["data"] = labels;
  return option;
}

std::optional<double> line_axis_max(const std::vector<double>& data) {
  if (data.empty()) return std::nullopt;
  const double largest = *std::max_element(data.begin(), data.end());
  // Written as a negation so that a NaN result is refused too.
  if (!(largest > 0)) return std::nullopt;
  // Leaves about 30% of headroom above the highest point: a largest value of 7 gives 9.1, rounded
  // up to 10.
  return std::ceil(largest * 1.3);
}

Result<ChartOption> build_chart_option(const ChartRequest& request, ChartKind* kind_out) {
  if (request.labels.size() != request.data.size()) {
    return Error(
        fmt::format("Labels count ({}) does not match data count ({})", request.labels.size(), request.data.size()));
  }
  // Case-sensitive on purpose: the kind itself is matched case-insensitively below.
  if (request.chart_type == "pie" && request.data.size() < 2) {
    return Error("Pie chart requires at least 2 data points");
  }
  const auto kind = chart_kind_of(request.chart_type);
  if (!kind) return Error(fmt::format("Unsupported chart type: {}", request.chart_type));
  // Written only once the kind is known; on a refusal the caller's variable keeps its old value.
  if (kind_out) *kind_out = *kind;

  const ChartStyle& style = style_of(*kind);
  ChartOption option = ChartOption::object();
  option = set_background_color(std::move(option), style.background);
  option = set_title_text(std::move(option), request.title);
  option = set_title_left(std::move(option), style.title_left);
  option = set_title_top(std::move(option), style.title_top);
  option["title"]["textStyle"] = {{"fontSize", kTitleFontSize}};
  if (style.grid) {
    option = set_grid(std::move(option), style.grid->left, style.grid->right, style.grid->top, style.grid->bottom);
    // Makes ECharts count the axis labels as part of the grid, so long labels stay inside the
    // small margins.
    option["grid"]["containLabel"] = true;
  }
  if (style.category_axis) option = set_category_labels(std::move(option), request.labels);

  switch (*kind) {
    case ChartKind::Bar:
      option["xAxis"]["axisLabel"] = {{"fontSize", kLabelFontSize}};
      option["yAxis"] = {{"type", "value"}, {"axisLabel", {{"fontSize", kLabelFontSize}}}};
      break;
    case ChartKind::Line: {
      // Interval 0 shows each category label, where ECharts would otherwise skip some to avoid
      // overlap.
      option["xAxis"]["axisLabel"] = {{"fontSize", kLabelFontSize}, {"rotate", 0}, {"interval", 0}};
      ChartOption y = {{"type", "value"}, {"axisLabel", {{"fontSize", kLabelFontSize}}}};
      // Without a maximum, as for values that are all zero or negative, ECharts scales the axis
      // itself.
      if (auto max = line_axis_max(request.data)) y["max"] = *max;
      option["yAxis"] = std::move(y);
      break;
    }
    case ChartKind::Pie:
      option["legend"] = {{"left", "center"}, {"bottom", "0"}, {"textStyle", {{"fontSize", kLabelFontSize}}}};
      break;
  }
  // ECharts takes a list of series; this one holds a single entry.
  option["series"] = ChartOption::array({series_of(*kind, request)});
  return option;
}

}  // namespace kestrune::tools
