/*
 * Runs the charting tool from its JSON arguments to its answer, which is the request written back
 * as compact JSON, not the picture. The request may sit under input, as object, array or text, or
 * be the arguments themselves. One that cannot be read becomes InvalidChartRequest with a usage
 * hint; one that reads but cannot be drawn becomes an execution failure. The tool prints to
 * stdout, so the calls run between CaptureStdout and GetCapturedStdout.
 */
#include "tools/charts/charting_tool.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

using Json = nlohmann::ordered_json;

TEST(ChartingTool, AnswersWithTheRequestInFieldOrder) {
  struct Case {
    const char* name;
    Json args;
  };
  const Json smoke =
      Json::parse(R"({"chart_type":"bar","title":"Smoke Test","labels":["runtime","db","tool"],"data":[1,1,1]})");
  // All rows describe one request, so one answer fits them all. The text row begins with a
  // no-break space, which JSON does not count as white space, so the text has to be trimmed before
  // it parses.
  const Case cases[] = {
      {"input object", Json{{"input", smoke}}},
      {"input text with white space", Json{{"input", "\u00a0 " + smoke.dump() + "\n"}}},
      {"members reordered, no input member",
       Json::parse(R"({"data":[1,1,1],"labels":["runtime","db","tool"],"title":"Smoke Test","chart_type":"bar"})")},
      {"array form", Json{{"input", Json::parse(R"(["bar","Smoke Test",["runtime","db","tool"],[1,1,1]])")}}},
      {"known member twice",
       Json{
           {"input",
            R"({"chart_type":"bar","title":"x","title":"Smoke Test","labels":["runtime","db","tool"],"data":[1,1,1]})"}}},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto got = run_charting_tool("charting", c.args);
    // Taken back before an assertion can return: gtest allows one stdout capture at a time.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    // Whole numbers come back as 1.0 because data is held as doubles.
    EXPECT_EQ(*got,
              R"({"chart_type":"bar","title":"Smoke Test","labels":["runtime","db","tool"],"data":[1.0,1.0,1.0]})")
        << c.name;
    EXPECT_EQ(out.rfind("📊 CHARTING INPUT: ", 0), 0u) << c.name << ": " << out;
  }
}

TEST(ChartingTool, UnreadableInputIsAnInvalidChartRequest) {
  const std::string hint = R"(. Provide {"chart_type":"bar|line|pie","title":"...","labels":[...],"data":[...]})";
  ::testing::internal::CaptureStdout();
  auto missing = run_charting_tool(
      "charting", Json{{"input", Json{{"chart_type", "bar"}, {"title", "t"}, {"labels", Json::array()}}}});
  auto prose = run_charting_tool("charting", Json{{"input", "draw me a chart"}});
  // No input member here: the arguments themselves are the request.
  auto numeric_texts = run_charting_tool(
      "charting", Json::parse(R"({"chart_type":"bar","title":"t","labels":["a","b"],"data":["1","2"]})"));
  ::testing::internal::GetCapturedStdout();

  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ToolRuntimeError::Kind::InvalidChartRequest);
  EXPECT_EQ(missing.error().message(), "Invalid chart request format: missing field `data`" + hint);
  ASSERT_FALSE(prose);
  EXPECT_NE(prose.error().message().find("syntax error"), std::string::npos) << prose.error().message();
  ASSERT_FALSE(numeric_texts);
  EXPECT_NE(numeric_texts.error().message().find("invalid type: string \"1\""), std::string::npos);
}

TEST(ChartingTool, UndrawableRequestFailsUnderTheRowsName) {
  ::testing::internal::CaptureStdout();
  auto got = run_charting_tool(
      "my_charts", Json{{"input", Json::parse(R"({"chart_type":"pie","title":"t","labels":["a"],"data":[1]})")}});
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(got);
  // The name passed to the call, my_charts, is the one in the error, not a fixed tool name.
  EXPECT_EQ(got.error(), ToolRuntimeError::execution_failed("my_charts", "Pie chart requires at least 2 data points"));
}

}  // namespace
}  // namespace kestrune::tools
