/*
 * Pins the option JSON that build_chart_option makes from a ChartRequest, and the two decisions
 * behind it: which requests are refused and where line_axis_max puts the top of a line chart. No
 * chart is drawn here; the tests look only at the returned JSON or the error text. option_for
 * unwraps results that should succeed, while the refusal test calls build_chart_option itself to
 * get at the error. Json is the ordered variant, so whole-object comparisons also fix the order of
 * members.
 */
#include "tools/charts/chart_options.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

using Json = nlohmann::ordered_json;

// Unwraps a result for tests that expect success. EXPECT_TRUE is used since ASSERT_TRUE cannot
// return from a function with a value; the message is built only on failure, so error() is not
// asked of a good result.
ChartOption option_for(const ChartRequest& r) {
  auto option = build_chart_option(r);
  EXPECT_TRUE(option) << option.error().message();
  return option ? *option : ChartOption{};
}

TEST(BuildChartOption, FixedLookPerKind) {
  const ChartRequest bar{"Bar", "Sales", {"a", "b"}, {1, 2}};
  const auto b = option_for(bar);
  EXPECT_EQ(b["backgroundColor"], "#ffffff");
  // Texts read at 11 px or more where the 1200 px picture is shown about 560 px wide.
  EXPECT_EQ(b["title"],
            Json({{"text", "Sales"}, {"left", "center"}, {"top", "10"}, {"textStyle", {{"fontSize", 30}}}}));
  EXPECT_EQ(b["grid"],
            Json({{"left", "3%"}, {"right", "3%"}, {"top", "14%"}, {"bottom", "3%"}, {"containLabel", true}}));
  EXPECT_EQ(b["xAxis"], Json({{"type", "category"}, {"data", {"a", "b"}}, {"axisLabel", {{"fontSize", 24}}}}));
  EXPECT_EQ(b["yAxis"], Json({{"type", "value"}, {"axisLabel", {{"fontSize", 24}}}}));
  EXPECT_EQ(b["series"][0],
            Json({{"type", "bar"}, {"data", {1.0, 2.0}}, {"itemStyle", {{"color", "#3b82f6"}, {"borderRadius", 4}}}}));
  EXPECT_FALSE(b.contains("legend"));

  const auto l = option_for({"line", "Trend", {"a", "b"}, {10, 7.2}});
  EXPECT_EQ(l["title"]["top"], "10");
  EXPECT_EQ(l["grid"],
            Json({{"left", "3%"}, {"right", "4%"}, {"top", "14%"}, {"bottom", "3%"}, {"containLabel", true}}));
  EXPECT_EQ(l["xAxis"]["axisLabel"], Json({{"fontSize", 24}, {"rotate", 0}, {"interval", 0}}));
  EXPECT_EQ(l["yAxis"]["axisLabel"], Json({{"fontSize", 24}}));
  // The largest value, 10, times 1.3 gives 13, which is already whole.
  EXPECT_EQ(l["yAxis"]["max"], 13.0);
  const auto& ls = l["series"][0];
  EXPECT_EQ(ls["name"], "Value");
  EXPECT_EQ(ls["smooth"], false);
  EXPECT_EQ(ls["symbolSize"], 10);
  EXPECT_EQ(ls["lineStyle"], Json({{"color", "#3b82f6"}, {"width", 3}}));
  EXPECT_EQ(ls["areaStyle"], Json({{"opacity", 0.15}}));

  const auto p = option_for({"PIE", "Share", {"x"}, {5}});  // capitals pass the one-point check
  EXPECT_EQ(p["title"],
            Json({{"text", "Share"}, {"left", "center"}, {"top", "10"}, {"textStyle", {{"fontSize", 30}}}}));
  EXPECT_EQ(p["legend"], Json({{"left", "center"}, {"bottom", "0"}, {"textStyle", {{"fontSize", 24}}}}));
  EXPECT_FALSE(p.contains("grid"));
  EXPECT_FALSE(p.contains("xAxis"));
  // The extra braces around the single slice make data an array of one object.
  EXPECT_EQ(p["series"][0], Json({{"type", "pie"},
                                  {"name", "Value"},
                                  {"radius", {"35%", "65%"}},
                                  {"center", {"50%", "50%"}},
                                  {"data", {{{"name", "x"}, {"value", 5.0}}}},
                                  {"label", {{"formatter", "{c}"}, {"fontSize", 24}}},
                                  {"itemStyle", {{"borderRadius", 6}}}}));
}

// Each refusal must carry its exact text. The type is echoed as given, so "Scatter " keeps its
// capital and trailing space, and lower-case pie with one point is refused although PIE passed
// above. Empty bar and line requests are accepted, since zero labels match zero values.
TEST(BuildChartOption, RefusesBeforeAnyScriptRuns) {
  struct Case {
    ChartRequest request;
    const char* want;
  };
  const Case cases[] = {
      {{"bar", "t", {"a", "b", "c"}, {1, 2}}, "Labels count (3) does not match data count (2)"},
      {{"pie", "t", {"a"}, {1}}, "Pie chart requires at least 2 data points"},
      {{"scatter", "t", {"a"}, {1}}, "Unsupported chart type: scatter"},
      {{"Scatter ", "t", {}, {}}, "Unsupported chart type: Scatter "},
  };
  for (const auto& c : cases) {
    auto got = build_chart_option(c.request);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
  EXPECT_TRUE(build_chart_option({"bar", "empty", {}, {}}));
  EXPECT_TRUE(build_chart_option({"line", "empty", {}, {}}));
}

// The maximum is the largest value times 1.3, rounded up: 7.2 gives 9.36 and so 10, and 1, 3, 2
// gives 3.9 and so 4. With nothing above zero there is no maximum.
TEST(LineAxisMax, OnlyAbovePositiveValues) {
  struct Case {
    std::vector<double> data;
    std::optional<double> want;
  };
  const Case cases[] = {
      {{10}, 13},
      {{7.2}, 10},
      {{1, 3, 2}, 4},
      {{0.1}, 1},
      {{}, std::nullopt},
      {{-5}, std::nullopt},  // -6 would sit below every point
      {{0, -2}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_axis_max(c.data), c.want) << (c.data.empty() ? 0.0 : c.data[0]);
  }
  // The member must be absent, not null, when there is no maximum.
  EXPECT_FALSE(option_for({"line", "t", {"a"}, {-5}})["yAxis"].contains("max"));
}

}  // namespace
}  // namespace kestrune::tools
