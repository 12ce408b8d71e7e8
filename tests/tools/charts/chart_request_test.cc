/*
 * Checks the reading and writing of ChartRequest as JSON text: the strict reader, the lenient
 * reader that has a second try, and the writer. The strict tests compare whole requests or look
 * for a fragment of the error. The last test also sends a request through writer and reader and
 * expects it back unchanged. The tests share no state.
 */
#include "tools/charts/chart_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune::tools {
namespace {

TEST(DeserializeChartRequest, ReadsObjectsAndArrays) {
  struct Case {
    const char* name;
    const char* json;
    ChartRequest want;
  };
  // The array form gives the four fields in the order type, title, labels, data. The scatter row
  // shows that reading does not judge the chart type; build_chart_option is what refuses it.
  const Case cases[] = {
      {"members in any order, extra member ignored, integers become floats",
       R"({"title":"Sales","chart_type":"bar","labels":["a","b"],"data":[3,4.5],"unit":"EUR"})",
       {"bar", "Sales", {"a", "b"}, {3.0, 4.5}}},
      {"four-element array", R"(["pie","Share",["x","y"],[1,2]])", {"pie", "Share", {"x", "y"}, {1, 2}}},
      {"surrounding white space",
       " \t\r\n{\"chart_type\":\"line\",\"title\":\"\",\"labels\":[],\"data\":[]}\n ",
       {"line", "", {}, {}}},
      {"any chart type reads",
       R"({"chart_type":"scatter","title":"t","labels":["a"],"data":[-1e3]})",
       {"scatter", "t", {"a"}, {-1000}}},
  };
  for (const auto& c : cases) {
    auto got = deserialize_chart_request(c.json);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(DeserializeChartRequest, RefusesWithTheReadersMessage) {
  struct Case {
    const char* json;
    const char* contains;
  };
  // Covers both shapes: an object with a missing, repeated or wrongly typed member, and an array
  // of three or five elements instead of four. Numbers in quotes are refused, not converted, and
  // text after the closing brace is a syntax error.
  const Case cases[] = {
      {R"({"chart_type":"bar","title":"t","labels":["a"]})", "missing field `data`"},
      {R"({"chart_type":"bar","title":"t","labels":[],"data":[],"title":"u"})", "duplicate field `title`"},
      {R"({"chart_type":"bar","title":"t","labels":["a","b"],"data":["1","2"]})",
       "invalid type: string \"1\", expected f64"},
      {R"({"chart_type":"bar","title":"t","labels":["a"],"data":[null]})", "invalid type: null"},
      {R"({"chart_type":"bar","title":"t","labels":["a"],"data":[[1]]})", "invalid type: sequence"},
      {R"({"chart_type":3,"title":"t","labels":[],"data":[]})", "invalid type: integer `3`, expected a string"},
      {R"({"chart_type":"bar","title":"t","labels":[1],"data":[1]})", "expected a string"},
      {R"(["bar","t",["a"]])", "invalid length 3, expected struct ChartRequest with 4 elements"},
      {R"(["bar","t",[],[],5])", "invalid length 5"},
      {R"("bar")", "expected struct ChartRequest"},
      {R"({"chart_type":"bar","title":"t","labels":[],"data":[]} x)", "syntax error"},
      {"chart please", "syntax error"},
  };
  for (const auto& c : cases) {
    auto got = deserialize_chart_request(c.json);
    ASSERT_FALSE(got) << c.json;
    EXPECT_NE(got.error().message().find(c.contains), std::string::npos)
        << c.json << " gave: " << got.error().message();
    // Exception texts of the JSON library begin with this tag; the reader must not pass it on.
    EXPECT_EQ(got.error().message().find("[json.exception"), std::string::npos) << got.error().message();
  }
}

TEST(ReadChartRequestLenient, SecondAttemptReadsTheParsedValue) {
  // The strict reader refuses the duplicate; the parsed value keeps one entry.
  auto got = read_chart_request_lenient(R"({"chart_type":"bar","title":"a","title":"b","labels":[],"data":[]})");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->chart_type, "bar");

  // A second try cannot supply a field that is absent, so the error stays, here as exactly this
  // text.
  auto missing = read_chart_request_lenient(R"({"chart_type":"bar","title":"t","labels":[]})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `data`");
}

TEST(SerializeChartRequest, WritesCompactJsonInFieldOrder) {
  // JSON has no NaN, so the writer puts null. The reader refuses null in data, which is why the
  // round trip below has only finite numbers.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ChartRequest request;
    const char* want;
  };
  const Case cases[] = {
      {{"bar", "Say \"hi\"", {"a", "b"}, {12.0, 0.1}},
       R"({"chart_type":"bar","title":"Say \"hi\"","labels":["a","b"],"data":[12.0,0.1]})"},
      {{"pie", "", {}, {}}, R"({"chart_type":"pie","title":"","labels":[],"data":[]})"},
      {{"line", "ü", {"x"}, {nan}}, R"({"chart_type":"line","title":"ü","labels":["x"],"data":[null]})"},
  };
  for (const auto& c : cases) {
    auto got = serialize_chart_request(c.request);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  // What is written reads back unchanged.
  ChartRequest r{"bar", "t", {"a", "b", "c"}, {1.0 / 3.0, 1e21, -0.5}};
  // One third needs enough digits to come back as the same double, and 1e21 and -0.5 cover a large
  // exponent and a sign.
  auto back = deserialize_chart_request(*serialize_chart_request(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

}  // namespace
}  // namespace kestrune::tools
