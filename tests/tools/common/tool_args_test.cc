/*
 * Checks the helpers that take tool arguments apart: unwrapping an input member, picking the first
 * usable string or integer among several keys, finding the text of a request, and writing compact
 * JSON. The tables run argument texts through one helper each, and a failure prints the arguments.
 * In the key searches a value of the wrong type counts as absent, so the next key is tried.
 */
#include "tools/common/tool_args.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(NormalizeToolArgs, UnwrapsInputByItsKind) {
  struct Case {
    const char* args;
    const char* want;
  };
  // An object under input replaces the arguments, and a text that parses as JSON does too, even to
  // a plain string. Other values stay under input as text: 5 becomes "5". Members beside input are
  // dropped.
  const Case cases[] = {
      {R"({"input":{"app":"gedit","x":1}})", R"({"app":"gedit","x":1})"},
      {R"({"input":"{\"url\":\"http://a\"}"})", R"({"url":"http://a"})"},
      {R"({"input":"[1,2]"})", "[1,2]"},
      {R"({"input":"\"quoted\""})", "\"quoted\""},
      {R"({"input":"not json"})", R"({"input":"not json"})"},
      {R"({"input":5})", R"({"input":"5"})"},
      {R"({"input":null})", R"({"input":"null"})"},
      {R"({"input":true,"other":1})", R"({"input":"true"})"},
      {R"({"input":[1,"a"]})", R"({"input":"[1,\"a\"]"})"},
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
      {R"("bare string")", R"("bare string")"},
      {"42", "42"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_json(normalize_tool_args(parse(c.args))), c.want) << c.args;
  }
}

TEST(ArgString, FirstNonBlankStringTrimmed) {
  struct Case {
    const char* args;
    std::optional<std::string> want;
  };
  // A blank text or a number under text is passed over, and value is tried next; arguments that
  // are not an object give nothing.
  const Case cases[] = {
      {R"({"text":"   ","value":" hi "})", "hi"},
      {R"({"text":"First","value":"second"})", "First"},
      {R"({"text":5,"value":"\u00a0x\u3000"})", "x"},  // Unicode blanks trimmed
      {R"({"text":null})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},
      {R"("text")", std::nullopt},
      {R"(["text"])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arg_string(parse(c.args), {"text", "value"}), c.want) << c.args;
  }
}

TEST(ArgI64, IntegersAndIntegerTexts) {
  struct Case {
    const char* args;
    std::optional<int64_t> want;
  };
  // A number must be an integer in both type and range: 2.5, 3.0 and 2^63 are passed over, and the
  // search moves on to duration where there is one. Texts may have blanks around them and one
  // sign, but no exponent or trailing letters.
  const Case cases[] = {
      {R"({"ms":2.5,"duration":" -40 "})", -40},
      {R"({"ms":7})", 7},
      {R"({"ms":-7})", -7},
      {R"({"ms":"+12"})", 12},
      {R"({"ms":9223372036854775807})", INT64_MAX},
      {R"({"ms":9223372036854775808,"duration":3})", 3},
      {R"({"ms":"9223372036854775808"})", std::nullopt},
      {R"({"ms":"12a"})", std::nullopt},
      {R"({"ms":"+-1"})", std::nullopt},
      {R"({"ms":"-9223372036854775808"})", INT64_MIN},
      {R"({"ms":"-"})", std::nullopt},
      {R"({"ms":"1e3"})", std::nullopt},
      {R"({"ms":true})", std::nullopt},
      {R"({"ms":3.0})", std::nullopt},
      {"5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arg_i64(parse(c.args), {"ms", "duration"}), c.want) << c.args;
  }
}

TEST(RequestText, PrimaryTextArgument) {
  struct Case {
    const char* args;
    const char* want;
  };
  // A text under input is returned untrimmed and wins over query; query wins over url. With no
  // usable key the whole arguments come back as JSON, so a bare string keeps its quotes.
  const Case cases[] = {
      {R"({"input":{"q":1}})", R"({"q":1})"},
      {R"({"input":"  as is  ","query":"q"})", "  as is  "},
      {R"({"url":5,"app":"notepad"})", "notepad"},
      {R"({"query":"cats","url":"http://x"})", "cats"},
      {R"({"x":1})", R"({"x":1})"},
      {R"("https://example.com")", R"("https://example.com")"},
      {R"({"input":null})", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_text(parse(c.args)), c.want) << c.args;
  }
}

TEST(CompactJson, KeepsOrderAndNeverThrowsOnBadUtf8) {
  Json v = Json::object();
  v["z"] = 1;
  v["a"] = std::string("bad \xff byte");
  // The byte ff is not valid UTF-8 and becomes U+FFFD, EF BF BD in bytes.
  EXPECT_EQ(compact_json(v), "{\"z\":1,\"a\":\"bad \xEF\xBF\xBD byte\"}");
}

}  // namespace
}  // namespace kestrune::tools
