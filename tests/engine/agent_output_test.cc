/*
 * Feeds model replies to parse_agent_output and checks how text, JSON objects or a mix of both
 * become a status, a summary and collected lists. A table of replies with their expected fields
 * covers the malformed ones, and smaller tests cover evidence, artifacts, messages and charts. Two
 * helpers of the parser are tested directly: has_planning_language, which spots announced but
 * undone work, and escape_raw_breaks_in_strings, which repairs line breaks that JSON forbids
 * inside strings.
 */
#include "engine/agent_output.h"

#include <gtest/gtest.h>

using namespace kestrune::engine;

namespace {

// Leaves out the third argument, the report style; the one test that needs a style calls
// parse_agent_output itself.
SupervisorExecutionResult parse(std::string_view reply, bool hide = false) {
  return parse_agent_output(reply, hide, std::nullopt);
}

}  // namespace

// One row per kind of malformed or mixed reply a model sends.
TEST(ParseAgentOutput, MalformedReplyCorpus) {
  struct Case {
    const char* note;
    std::string reply;
    std::string status;
    std::string summary;
    bool verified;
    // Compared as dumped text, so the order of the members counts as well as their values.
    std::string extra;  // compact JSON of `extra`
  };
  // Repeated members do not all merge alike: a second tool call is ignored, but a later status
  // replaces the earlier one. Braces are matched without regard to strings, so {"summary":"a } b"}
  // ends at the brace after a. That piece does not parse and is dropped, the last brace goes as a
  // stray, and b" is left as the summary. An object under "final" takes the place of the outer
  // one, whose other members do not reach `extra`.
  const Case cases[] = {
      {"plain prose", "Hello", "completed", "Hello", true, "{}"},
      {"announcing work", "I will search the web for that.", "stalled", "I will search the web for that.", true, "{}"},
      {"planning words mid-sentence, any case", "First, i NEED TO check.", "stalled", "First, i NEED TO check.", true,
       "{}"},
      {"planning words need a word boundary", "AI will handle it.", "completed", "AI will handle it.", true, "{}"},
      {"empty reply", "", "completed", "Task completed.", false, "{}"},
      {"only code fences", "```json\n```\n```", "completed", "Task completed.", false, "{}"},
      {"invalid object saying stalled", R"({"status": "stalled", oops})", "stalled",
       "Worker process is stalled (planning without action).", true, "{}"},
      {"invalid object saying stalled, no space", R"({"status":"stalled",})", "stalled",
       "Worker process is stalled (planning without action).", true, "{}"},
      {"json in a code fence with prose around",
       "Here you go:\n```json\n{\"status\":\"completed\",\"summary\":\"Found it.\"}\n```\nThanks.", "completed",
       "Here you go:\n\n\n\nFound it.\n\nThanks.", true, "{}"},
      {"think block removed before reading", "<think>Should I search?</think>\n{\"summary\":\"Paris.\"}", "completed",
       "Paris.", true, "{}"},
      {"planning inside a think block is not planning", "<think>I should look it up</think> Paris.", "completed",
       "Paris.", true, "{}"},
      {"only reasoning reads as an empty reply", "<think>{\"status\":\"stalled\"}</think>", "completed",
       "Task completed.", false, "{}"},
      {"trailing prose after the object", "{\"summary\":\"Done with it.\"} Let me know!", "completed",
       "Done with it. Let me know!", true, "{}"},
      {"raw line break inside a string", "{\"summary\":\"line one\nline two\"}", "completed", "line one\nline two",
       true, "{}"},
      {"single quotes are not JSON", "{'summary': 'x'}", "completed", "Task completed.", false, "{}"},
      {"truncated JSON drops everything after its brace", "Result: {\"summary\":\"cut", "completed", "Result:", true,
       "{}"},
      {"stray closing brace dropped", "a } b", "completed", "a  b", true, "{}"},
      {"the same tool call twice: first wins",
       R"({"observation":"o","intent":"i","tool":"web_search","input":{"q":"a"}}{"tool":"web_search","input":{"q":"b"}})",
       "completed", "Task completed.", true,
       R"({"observation":"o","intent":"i","tool":"web_search","input":{"q":"a"}})"},
      {"later status wins", R"({"status":"failed"} {"status":"Done"})", "Done", "Task completed.", true, "{}"},
      {"verified without status", R"({"verified":true})", "unverified", "Task completed.", true, "{}"},
      {"status not a text", R"({"status":3})", "unverified", "Task completed.", false, "{}"},
      {"final holding an object", R"({"final":{"summary":"inner","tool":"x"},"other":1})", "completed", "inner", true,
       R"({"tool":"x"})"},
      {"final holding a text", R"({"final":"just text"})", "completed", "Task completed.", true, "{}"},
      {"pdf promised without artifacts", "{\"summary\":\"The PDF document is ready.\"}", "stalled",
       "The PDF document is ready.", true, "{}"},
      {"braces inside strings count", R"({"summary":"a } b"})", "completed", "b\"", true, "{}"},
      {"summary as list of texts and objects", R"({"summary":[{"text":"Fact","source":"wiki"},"more",3]})", "completed",
       "Fact (wiki) more", true, "{}"},
      {"summary as list with nothing usable", R"({"summary":[1,2]})", "completed", "[1,2]", true, "{}"},
      {"repeated summary added once", R"(Fact one. {"summary":"Fact one."})", "completed", "Fact one.", true, "{}"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.reply);
    EXPECT_EQ(r.status, c.status) << c.note;
    EXPECT_EQ(r.summary, c.summary) << c.note;
    EXPECT_EQ(r.verified, c.verified) << c.note;
    EXPECT_EQ(r.extra.dump(), c.extra) << c.note;
    // The raw reply must survive untouched even where fences, think blocks or broken objects were
    // cut from the summary.
    EXPECT_EQ(r.raw_response, c.reply) << c.note;
    // Malformed input is not an error here: each row still yields a usable result with `error`
    // unset.
    EXPECT_FALSE(r.error.has_value()) << c.note;
  }
}

TEST(ParseAgentOutput, EmptyReplyAlwaysHidesEvidence) {
  // The caller passed false, yet an empty reply turns the flag on; for other replies the caller's
  // choice stands, as the next two lines show.
  EXPECT_TRUE(parse("", false).hide_evidence);
  EXPECT_FALSE(parse("Hello", false).hide_evidence);
  EXPECT_TRUE(parse("Hello", true).hide_evidence);
  EXPECT_EQ(parse_agent_output("Hello", false, std::string("concise")).report_style, "concise");
}

TEST(ParseAgentOutput, EvidenceArtifactsAndMessagesAreCollected) {
  // Two objects follow each other with nothing between them, and their lists are joined in order.
  // Text evidence is kept as it is, and an object becomes compact JSON. An artifact may be a text
  // or an object with a path, so the 7 is dropped, as is the message entry without a "message"
  // member.
  auto r = parse(R"({"evidence":"one fact","artifacts":[{"path":"assets/exports/a.pdf"},7,"b.csv"]})"
                 R"({"evidence":{"snippet":"s","url":"u"},"messages":[{"message":"m","role":"tool"},{"bad":1}]})");
  EXPECT_EQ(r.evidence, (std::vector<std::string>{"one fact", R"({"snippet":"s","url":"u"})"}));
  EXPECT_EQ(r.artifacts, (std::vector<std::string>{"assets/exports/a.pdf", "b.csv"}));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], (MessagePart{"m", "tool"}));
  EXPECT_EQ(r.status, "completed");  // artifacts exist, so the pdf rule does not apply
}

TEST(ParseAgentOutput, EvidencesIsReadWhenEvidenceIsMissing) {
  // Numbers are skipped here as well: the 5 leaves no entry, while the object is dumped to text.
  auto r = parse(R"({"evidences":["a",{"k":1},5]})");
  EXPECT_EQ(r.evidence, (std::vector<std::string>{"a", R"({"k":1})"}));
}

TEST(ParseAgentOutput, ChartObjectBecomesAChartAndASummary) {
  auto r = parse(R"({"chart_type":"bar","labels":["a","b"],"data":[1,2]})");
  ASSERT_EQ(r.charts.size(), 1u);
  EXPECT_EQ(r.charts[0].chart_type, "bar");
  // The title stays unset in the chart itself; "Data visualization" is filled in for the summary
  // sentence only.
  EXPECT_FALSE(r.charts[0].title.has_value());
  EXPECT_EQ(r.summary, "Generated a bar chart: Data visualization");
  EXPECT_EQ(r.extra.dump(), R"({"chart_type":"bar","labels":["a","b"],"data":[1,2]})");
  // The same chart wrapped in a "charts" list takes the other way in, and its own title replaces
  // the stock one in the summary.
  auto titled = parse(R"({"charts":[{"chart_type":"pie","title":"Share","data":[1]}]})");
  EXPECT_EQ(titled.summary, "Generated a pie chart: Share");
}

TEST(ParseAgentOutput, PlanningPatternNeedsWordBoundaries) {
  struct Case {
    const char* prose;
    bool planning;
  };
  // A match has to start and end at a word boundary. "Next steps:" ends in a colon, so a boundary
  // follows only if a word character comes next: "Next steps:search" matches, and with a space it
  // does not. In "éI will" the é counts as a word character, so no boundary precedes the I.
  const Case cases[] = {
      {"I will do it", true},
      {"i will do it", true},
      {"Then I'll perform a search", true},
      {"Next steps:search", true},
      {"Next steps: search", false},
      {"AI will do it", false},
      {"éI will", false},
      {"I willow", false},
      {"we could try", true},
      {"It will try to load", true},
      {"nothing here", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_planning_language(c.prose), c.planning) << c.prose;
}

TEST(EscapeRawBreaks, OnlyInsideStrings) {
  // The line breaks next to the braces are plain JSON whitespace and stay raw. Inside the string
  // the tab becomes \t, and the carriage return and line feed each become their own \n.
  EXPECT_EQ(escape_raw_breaks_in_strings("{\n\"a\":\"x\ty\r\nz\"\n}"), "{\n\"a\":\"x\\ty\\n\\nz\"\n}");
  // In this raw literal the \n is already a backslash and a letter, so nothing changes. The
  // escaped quote before it must not be taken for the end of the string.
  EXPECT_EQ(escape_raw_breaks_in_strings(R"({"a":"q\"\n"})"), R"({"a":"q\"\n"})");
  // The string holds one escaped backslash and then closes. Reading that last quote as escaped
  // would keep the string open and wrongly escape the line break after it.
  EXPECT_EQ(escape_raw_breaks_in_strings("{\"a\":\"\\\\\"\n}"), "{\"a\":\"\\\\\"\n}");
}
