/*
 * Renders requests to SVG and checks the text of the result, then compares two ways of running the
 * chart library: from a V8 snapshot and from source. render_chart starts from the request itself,
 * while the render_echarts_svg functions take the option JSON that build_chart_option makes. The
 * comparison tests need the snapshot in use and demand equal bytes whatever was drawn before, with
 * or without a pause, and after a failed script. The last test needs rsvg-convert on the path.
 */
#include "tools/charts/render_chart.h"

#include "fixtures/temp_dir.h"
#include "tools/charts/chart_options.h"
#include "tools/charts/echarts_runtime.h"
#include "tools/charts/echarts_v8.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace kestrune::tools {
namespace {

const ChartRequest kSmoke{"bar", "Smoke Test", {"runtime", "db", "tool"}, {1, 1, 1}};

// Returns an empty string on failure, so the caller's checks fail in turn instead of reading a
// missing value.
std::string render_ok(const ChartRequest& r) {
  auto svg = render_chart(r);
  EXPECT_TRUE(svg) << svg.error().message();
  return svg ? *svg : std::string();
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(RenderChart, DrawsEachKindAsSvg) {
  struct Case {
    ChartRequest request;
    std::vector<std::string_view> parts;
  };
  // Parts in angle brackets match whole text nodes, so >13< is the axis maximum of the line chart
  // (10 times 1.3) and >70< a slice label showing its value.
  const Case cases[] = {
      {kSmoke, {">Smoke Test<", ">runtime<", ">tool<", "#3b82f6"}},
      {{"Line", "Trend", {"Jan", "Feb", "Mar"}, {3, 7.2, 10}}, {">Trend<", ">Feb<", ">13<", "#3b82f6"}},
      {{"pie", "Share", {"North", "South"}, {30, 70}}, {">Share<", ">North<", ">South<", ">70<"}},
      {{"bar", "Empty", {}, {}}, {">Empty<"}},
  };
  for (const auto& c : cases) {
    const std::string svg = render_ok(c.request);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u) << c.request.title;
    EXPECT_TRUE(contains(svg, R"(width="1200" height="600")")) << c.request.title;
    EXPECT_TRUE(contains(svg, "#ffffff") || contains(svg, "#fff")) << c.request.title;
    for (auto part : c.parts) EXPECT_TRUE(contains(svg, part)) << c.request.title << " lacks " << part;
  }
}

TEST(RenderChart, SameRequestGivesTheSameSvg) {
  // The later renders reuse the library's code cache; the picture must not change.
  const std::string first = render_ok(kSmoke);
  EXPECT_EQ(render_ok(kSmoke), first);
  EXPECT_EQ(render_ok(kSmoke), first);
}

// Expects the same refusals as from the option builder, reached through render_chart; PIE with one
// point gets past the check and draws.
TEST(RenderChart, RefusalsComeBeforeTheEngine) {
  auto mismatch = render_chart({"bar", "t", {"a", "b", "c"}, {1, 2}});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "Labels count (3) does not match data count (2)");
  auto one_slice = render_chart({"pie", "t", {"a"}, {1}});
  ASSERT_FALSE(one_slice);
  EXPECT_EQ(one_slice.error().message(), "Pie chart requires at least 2 data points");
  EXPECT_TRUE(contains(render_ok({"PIE", "One", {"only"}, {1}}), ">only<"));
  auto scatter = render_chart({"scatter", "t", {}, {}});
  ASSERT_FALSE(scatter);
  EXPECT_EQ(scatter.error().message(), "Unsupported chart type: scatter");
}

TEST(RenderChart, NegativeLineKeepsItsPointsOnTheAxis) {
  // With a maximum of ceil(1.3 x -5) = -6 the axis would stop below -5.
  const std::string svg = render_ok({"line", "Loss", {"a", "b", "c"}, {-5, -7, -6}});
  // Labels at -5 and -7 show that the axis spans the highest and the lowest point.
  EXPECT_TRUE(contains(svg, ">-5<")) << svg;
  EXPECT_TRUE(contains(svg, ">-7<"));
}

TEST(RenderChart, TextFromTheRequestIsEscaped) {
  const std::string svg = render_ok({"bar", "<script>alert(1)</script>", {"a&b"}, {1}});
  EXPECT_FALSE(contains(svg, "<script>"));
  EXPECT_TRUE(contains(svg, "&lt;script&gt;"));
}

TEST(RenderEchartsSvg, EngineErrorsCarryTheEngineMessage) {
  // The text is not checked on the way in, so the engine's own SyntaxError is what comes back.
  auto bad_json = render_echarts_svg("{not json");
  ASSERT_FALSE(bad_json);
  EXPECT_TRUE(contains(bad_json.error().message(), "SyntaxError")) << bad_json.error().message();
}

TEST(RenderEchartsSvg, SnapshotDrawsTheSameBytesAsALibraryLoadedFromSource) {
  // Without the snapshot the comparison below would compare the source path with itself.
  ASSERT_TRUE(echarts_snapshot_in_use());
  // The rows vary what could differ between the two paths: kind, empty data, negative values, both
  // pie spellings, and text with umlauts, markup, quotes and an emoji.
  const ChartRequest requests[] = {
      kSmoke,
      {"bar", "Quarterly revenue", {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6"}, {120, 200, 150, 80, 70, 110}},
      {"bar", "Empty", {}, {}},
      {"line", "Weekly active users", {"Mon", "Tue", "Wed", "Thu", "Fri"}, {820, 932.5, 901, 934, 1290}},
      {"line", "Loss", {"a", "b", "c"}, {-5, -7, -6}},
      {"pie", "Traffic sources", {"Search", "Direct", "Email", "Ads", "Video"}, {1048, 735, 580, 484, 300}},
      {"PIE", "One", {"only"}, {1}},
      {"bar", "Ümlaut <b>&amp; 雪</b>", {"a&b", "\"q\"", "🙂"}, {1e9, 0.001, 3}},
  };
  for (const auto& request : requests) {
    auto option = build_chart_option(request);
    ASSERT_TRUE(option) << option.error().message();
    const std::string json = option->dump();
    // Interleaved, so neither path can lean on what the other left behind.
    auto from_snapshot = render_echarts_svg(json);
    auto from_source = render_echarts_svg_from_source(json);
    // A second snapshot render after the source one catches state that leaks from one call to the
    // next.
    auto again = render_echarts_svg(json);
    ASSERT_TRUE(from_snapshot) << from_snapshot.error().message();
    ASSERT_TRUE(from_source) << from_source.error().message();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(from_snapshot->rfind("<svg", 0), 0u) << request.title;
    EXPECT_EQ(*from_snapshot, *from_source) << request.title;
    EXPECT_EQ(*again, *from_snapshot) << request.title;
  }
  // Another canvas than the renderer's own reaches the snapshot's job too.
  const std::string small = build_chart_option(kSmoke)->dump();
  // 320 by 200 differs from the 1200 by 600 of the other renders, so a size fixed in the snapshot
  // would show.
  auto a = render_echarts_svg(small, SvgCanvas{320, 200});
  auto b = render_echarts_svg_from_source(small, SvgCanvas{320, 200});
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(contains(*a, R"(width="320" height="200")"));
  EXPECT_EQ(*a, *b);
}

TEST(RenderEchartsSvg, IsolatesMadeAheadDrawTheSameBytesSpacedOrBackToBack) {
  ASSERT_TRUE(echarts_snapshot_in_use());
  const std::string json = build_chart_option(kSmoke)->dump();
  const std::string other = build_chart_option({"pie", "Other", {"x", "y"}, {2, 3}})->dump();
  // Drawn from source, so the reference does not depend on the isolates under test.
  auto reference = render_echarts_svg_from_source(json);
  ASSERT_TRUE(reference) << reference.error().message();
  struct Case {
    const char* what;
    std::chrono::milliseconds pause;  // before the call: the next isolate is made meanwhile
    const std::string* before;        // drawn just ahead, in the isolate made before this one
  };
  const Case cases[] = {
      {"back to back", std::chrono::milliseconds(0), &json},
      {"after a pause", std::chrono::milliseconds(200), &json},
      {"after another chart", std::chrono::milliseconds(0), &other},
      {"after another chart and a pause", std::chrono::milliseconds(200), &other},
  };
  // Each row draws one chart, waits, then draws the smoke chart. With no pause the next isolate
  // may still be in the making; 200 ms gives it time.
  for (const auto& c : cases) {
    ASSERT_TRUE(render_echarts_svg(*c.before));
    std::this_thread::sleep_for(c.pause);
    auto drawn = render_echarts_svg(json);
    ASSERT_TRUE(drawn) << c.what << ": " << drawn.error().message();
    EXPECT_EQ(*drawn, *reference) << c.what;
  }
  // A failed script leaves nothing for the chart after it.
  ASSERT_FALSE(render_echarts_svg("{not json"));
  // value_or turns a failure into an empty string, which cannot equal the reference.
  EXPECT_EQ(render_echarts_svg(json).value_or(""), *reference);
}

TEST(RenderEchartsSvg, BothPathsReportTheSameEngineErrors) {
  for (std::string_view bad : {"{not json", "[1, 2"}) {
    auto from_snapshot = render_echarts_svg(bad);
    auto from_source = render_echarts_svg_from_source(bad);
    ASSERT_FALSE(from_snapshot);
    ASSERT_FALSE(from_source);
    EXPECT_EQ(from_snapshot.error().message(), from_source.error().message());
  }
}

// A snapshot is accepted only when the header in front of it names the build id asked for;
// anything else yields nullopt, not an error.
TEST(EchartsSnapshotFile, IsUsedOnlyWithTheV8BuildItWasMadeWith) {
  namespace ev8 = echarts_v8;
  // The id tried second below differs from this one only in its last character.
  const std::string id = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b";
  const std::string file = ev8::snapshot_file_header(id) + "BLOB";
  // The blob follows at a fixed offset, so the header's real length must equal the constant.
  ASSERT_EQ(ev8::snapshot_file_header(id).size(), ev8::kSnapshotHeaderSize);
  EXPECT_EQ(ev8::snapshot_blob_for(file, id), std::optional<std::string_view>("BLOB"));
  EXPECT_EQ(ev8::snapshot_blob_for(file, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1c"), std::nullopt);
  EXPECT_EQ(ev8::snapshot_blob_for(file, "9f86d081"), std::nullopt);  // a prefix of the id is another id
  EXPECT_EQ(ev8::snapshot_blob_for(file, ""), std::nullopt);
  EXPECT_EQ(ev8::snapshot_blob_for(ev8::snapshot_file_header(id), id), std::nullopt);  // no blob after the header
  EXPECT_EQ(ev8::snapshot_blob_for("BLOB", id), std::nullopt);
  // The V8 of this process has a build id (the generator wrote the same one).
  EXPECT_FALSE(ev8::loaded_v8_build_id().empty());
}

TEST(RenderChart, RendersFromSeveralThreadsAtOnce) {
  const std::string want = render_ok(kSmoke);
  // Each thread writes its own element and the array never grows, so no lock is needed; the
  // results are read after the joins.
  std::array<std::string, 4> got;
  std::vector<std::thread> threads;
  for (auto& slot : got) {
    // A failed render stores a text that cannot match, leaving the check to the main thread.
    threads.emplace_back([&slot] { slot = render_chart(kSmoke).value_or(std::string("failed")); });
  }
  for (auto& t : threads) t.join();
  for (const auto& svg : got) EXPECT_EQ(svg, want);
}

TEST(RenderChart, SmokeChartConvertsToPng) {
  testing::TempDir dir;
  dir.write("smoke.svg", render_ok(kSmoke));
  const std::string cmd =
      "rsvg-convert -o '" + (dir / "smoke.png").string() + "' '" + (dir / "smoke.svg").string() + "'";
  // Flushes buffered output first, so it comes before what the converter prints.
  std::fflush(nullptr);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string png = dir.read("smoke.png");
  // Height is the last field read, in bytes 20 to 23, so a shorter file would be read past its
  // end.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Reads a big-endian 32-bit number. The uint8_t cast comes first because a negative char would
  // spread its sign bits: 1200 is stored as 00 00 04 B0, and B0 is above 127.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 1200u);  // IHDR width and height
  EXPECT_EQ(be32(20), 600u);
}

}  // namespace
}  // namespace kestrune::tools
