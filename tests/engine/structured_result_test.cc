/*
 * Pins the JSON text written for structured responses and chart parts, and the input that their
 * readers accept or refuse. It then does the same for supervisor results, stalled steps and the
 * answer that closes a run. Expected output is mostly literal JSON, so member order, spacing and
 * number form are part of the contract. Whole responses are written through one local helper,
 * which turns a failed write into a test failure. The last test joins both directions: a response
 * becomes a run answer, whose text is read back to see which messages were stored.
 */
#include "engine/structured_result.h"

#include "engine/run_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace kestrune::engine;

namespace {

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns a
// string. After a failed write the empty text makes the caller's comparison fail too, and the
// empty result is not dereferenced.
std::string write(const StructuredResponse& r) {
  auto text = serialize_structured_response(r);
  EXPECT_TRUE(text.has_value());
  return text.has_value() ? *text : std::string();
}

}  // namespace

// A default response already has the status "completed". Empty lists are written as [] and not
// left out, so a consumer finds the same members in a response without content.
TEST(StructuredResponseWriter, FreshResponseHasAllSevenMembersInOrder) {
  EXPECT_EQ(
      write(StructuredResponse{}),
      R"({"status":"completed","artifacts":[],"messages":[],"sources":[],"attachments":[],"charts":[],"unknown":[]})");
}

TEST(StructuredResponseWriter, WritesEveryPartCompactlyInDeclaredOrder) {
  StructuredResponse r;
  r.status = "stalled";
  r.artifacts = {"assets/exports/report.pdf"};
  r.messages = {{"Hello \"you\"\n\ttab \\ back", "assistant"}};
  r.sources = {{"Evidence", "https://x.test/a", "a fact"}};
  r.attachments = {"./assets/exports/report.pdf"};
  // The two nullopt members must come out as null, and the whole number 12 as 12.0, while 0.1
  // keeps its short form.
  r.charts = {{"bar", std::nullopt, std::nullopt, std::vector<std::string>{"a", "b"}, std::vector<double>{12, 0.1}}};
  UnknownPart u;
  // The key z stands before a here and must stay there in the output; a JSON type that sorts its
  // keys would swap them.
  u.data = Json::parse(R"({"z":1,"a":[true,null]})");
  u.type = "table";
  r.unknown = {u};
  // The expected text is in raw literals, so \n in it is a backslash and an n: the escape the
  // writer must produce, not a line break.
  EXPECT_EQ(write(r),
            R"({"status":"stalled","artifacts":["assets/exports/report.pdf"],)"
            R"("messages":[{"message":"Hello \"you\"\n\ttab \\ back","role":"assistant"}],)"
            R"("sources":[{"source":"Evidence","link":"https://x.test/a","description":"a fact"}],)"
            R"("attachments":["./assets/exports/report.pdf"],)"
            R"("charts":[{"chart_type":"bar","value":null,"title":null,"labels":["a","b"],"data":[12.0,0.1]}],)"
            R"("unknown":[{"data":{"z":1,"a":[true,null]},"type":"table"}]})");
}

TEST(StructuredResponseWriter, TextsStayUtf8AndControlCharactersAreEscaped) {
  StructuredResponse r;
  r.messages = {{"é ✓ 🚀 \x01", "assistant"}};
  EXPECT_NE(write(r).find(R"("message":"é ✓ 🚀 \u0001")"), std::string::npos);
}

// The byte 0xFF cannot occur in UTF-8. It becomes U+FFFD, the bytes EF BF BD, and the text around
// it stays. The space after \xff ends the hex escape; a letter b directly behind it would be read
// as another hex digit.
TEST(StructuredResponseWriter, InvalidUtf8IsReplacedNotFatal) {
  StructuredResponse r;
  r.messages = {{std::string("bad \xff byte"), "assistant"}};
  EXPECT_NE(write(r).find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

// An absent optional and an empty list are different: {} gives null, an empty vector gives [].
// Numbers keep enough digits to read back as the same double, hence 0.30000000000000004, and 1e-7
// is written 1e-07. Infinity and NaN have no JSON form and become null.
TEST(ChartPartWriter, AbsentMembersAreNullAndNumbersKeepAFraction) {
  struct Case {
    ChartPart part;
    const char* want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{"pie", {}, {}, {}, {}}, R"({"chart_type":"pie","value":null,"title":null,"labels":null,"data":null})"},
      {{"line", "raw", "Sales", std::vector<std::string>{}, std::vector<double>{}},
       R"({"chart_type":"line","value":"raw","title":"Sales","labels":[],"data":[]})"},
      {{"bar", {}, {}, {}, std::vector<double>{12, -3.5, 1e-7, 0.30000000000000004}},
       R"({"chart_type":"bar","value":null,"title":null,"labels":null,"data":[12.0,-3.5,1e-07,0.30000000000000004]})"},
      {{"bar", {}, {}, {}, std::vector<double>{inf, std::nan("")}},
       R"({"chart_type":"bar","value":null,"title":null,"labels":null,"data":[null,null]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_chart_part(c.part), c.want);
}

// A missing status reads as an empty text, not as the "completed" of a default response, so input
// that says nothing about its status does not pass for a finished run.
TEST(StructuredResponseReader, EmptyObjectReadsWithEmptyStatusAndWritesBackWhole) {
  auto r = deserialize_structured_response("{}");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->status, "");
  EXPECT_EQ(write(*r),
            R"({"status":"","artifacts":[],"messages":[],"sources":[],"attachments":[],"charts":[],"unknown":[]})");
}

TEST(StructuredResponseReader, RoundTripsItsOwnOutput) {
  // Equality holds because this text is already in the writer's form: declared member order, no
  // white space, absent optionals spelled as null and a number with a fraction. Data of 1 in place
  // of 1.5 would come back as 1.0.
  const std::string text =
      R"({"status":"completed","artifacts":["a/b.pdf"],"messages":[{"message":"m","role":"assistant"}],)"
      R"("sources":[{"source":"S","link":"","description":"d"}],"attachments":[],)"
      R"("charts":[{"chart_type":"bar","value":null,"title":"T","labels":["x"],"data":[1.5]}],)"
      R"("unknown":[{"data":[1,{"k":"v"}],"type":"grid"}]})";
  auto r = deserialize_structured_response(text);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(write(*r), text);
}

TEST(StructuredResponseReader, AcceptsWhatTheWorkspaceMayStore) {
  struct Case {
    const char* content;
    const char* note;
  };
  // In the array form values are taken by position: "done" is the status, ["a"] the artifacts and
  // the nested pair one message with its role. Members past the end of the array get their
  // defaults.
  const Case cases[] = {
      {R"({"messages":[{"role":"user","message":"hi"}],"status":"done"})", "members in any order"},
      {R"({"Status":"x","extra":1})", "other names skipped, case matters"},
      {R"(["done",["a"],[["m","assistant"]]])", "array form, trailing members default"},
      {R"({"charts":[{"chart_type":"bar","data":[1,2,3]}]})", "integers read as numbers"},
      {R"({"charts":[["pie"]]})", "chart in array form with one element"},
      {R"({"charts":[{"chart_type":"bar","title":null,"labels":null}]})", "null optional members"},
      {" {}  \n", "white space around the value"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_structured_response(c.content);
    EXPECT_TRUE(r) << c.note << ": " << (r ? "" : r.error().to_string());
  }
  // The loop shows that integers are accepted; this shows what becomes of them. They are held as
  // doubles, so 1 and 2 are written back as 1.0 and 2.0.
  auto ints = deserialize_structured_response(R"({"charts":[{"chart_type":"bar","data":[1,2]}]})");
  ASSERT_TRUE(ints);
  EXPECT_EQ(serialize_chart_part(ints->charts[0]),
            R"({"chart_type":"bar","value":null,"title":null,"labels":null,"data":[1.0,2.0]})");
  // Acceptance alone would not show where "x" went. The status stays empty, so the capitalised
  // name was skipped and not matched to the member.
  auto capital = deserialize_structured_response(R"({"Status":"x"})");
  ASSERT_TRUE(capital);
  EXPECT_EQ(capital->status, "");
}

// One bad part refuses the whole response; no partial result is returned. Parts are stricter than
// the response around them: a source without a description fails, while a response without sources
// is fine. Extra names in an object are skipped, but an eighth element in the array form is an
// error, since it has no member to belong to.
TEST(StructuredResponseReader, FailsAsAWholeOnAnyFault) {
  struct Case {
    const char* content;
    const char* note;
  };
  const Case cases[] = {
      {R"({"charts":[{"title":"no type"}]})", "chart without chart_type"},
      {R"({"status":"a","status":"b"})", "member twice"},
      {R"({"status":5})", "wrong type"},
      {R"({"messages":[["only one"]]})", "message array too short"},
      {R"({"messages":[["m","r","x"]]})", "message array too long"},
      {R"({"sources":[{"source":"s","link":"l"}]})", "source missing description"},
      {R"({"charts":[{"chart_type":"bar","labels":[1]}]})", "label not a text"},
      {R"({"charts":[{"chart_type":"bar","data":["1"]}]})", "data not a number"},
      {R"({"unknown":[{"type":"t"}]})", "unknown without data"},
      {R"(["s",[],[],[],[],[],[],"eighth"])", "array form too long"},
      {R"({} trailing)", "text after the value"},
      {R"("just text")", "not an object or array"},
      {"plain words", "not JSON"},
  };
  for (const auto& c : cases) EXPECT_FALSE(deserialize_structured_response(c.content)) << c.note;
  // This input is valid JSON of the wrong shape, so the error can name the type that was expected.
  auto wrong = deserialize_structured_response("\"just text\"");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().to_string().find("struct StructuredResponse"), std::string::npos);
}

// These readers take an array of parts, and one array may mix both forms, as the first input does.
// The position rules are those of parts inside a response: two elements for a message, three for a
// source.
TEST(PartReaders, ReadArraysOfOneKindOfPart) {
  auto messages = deserialize_message_part(R"([["m","assistant"],{"message":"n","role":"user"}])");
  ASSERT_TRUE(messages);
  EXPECT_EQ(*messages, (std::vector<MessagePart>{{"m", "assistant"}, {"n", "user"}}));
  EXPECT_FALSE(deserialize_message_part(R"([["a","b","c"]])"));
  auto sources = deserialize_source_part(R"([["t","l","d"]])");
  ASSERT_TRUE(sources);
  EXPECT_EQ((*sources)[0], (SourcePart{"t", "l", "d"}));
  // The chart's positions are chart_type, value, title, labels and data. The empty array further
  // down fails because chart_type, the first of them, has no default.
  auto charts = deserialize_chart_part(R"([["bar","v","T",["a"],[2]]])");
  ASSERT_TRUE(charts);
  EXPECT_EQ((*charts)[0], (ChartPart{"bar", "v", "T", std::vector<std::string>{"a"}, std::vector<double>{2.0}}));
  EXPECT_FALSE(deserialize_chart_part(R"([[]])"));
  auto unknown = deserialize_unknown_part(R"([[{"x":1},"kind"]])");
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)[0].type, "kind");
  // The from_value readers start from parsed JSON, so a bare number reaches the shape check and
  // the error names the part type.
  auto wrong = message_part_from_value(Json(3));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().to_string().find("struct MessagePart"), std::string::npos);
  EXPECT_NE(chart_part_from_value(Json("x")).error().to_string().find("struct ChartPart"), std::string::npos);
}

TEST(SupervisorExecutionResultReader, RequiresTheCoreTextsAndKeepsTheRestAsExtra) {
  auto full = deserialize_supervisor_execution_result(
      R"({"status":"completed","summary":"s","raw_response":"r","tool":"web_search","input":{"q":1},)"
      R"("Status":"x","evidence":["e"],"report_style":null,"verified":true})");
  ASSERT_TRUE(full) << full.error().to_string();
  // Members the type does not know are gathered in extra, in input order. "Status" lands there
  // because names are matched by case. The known members evidence, report_style and verified do
  // not, even where the value is null.
  EXPECT_EQ(full->extra.dump(), R"({"tool":"web_search","input":{"q":1},"Status":"x"})");
  EXPECT_EQ(full->evidence, std::vector<std::string>{"e"});
  EXPECT_FALSE(full->report_style.has_value());
  EXPECT_TRUE(full->verified);
  EXPECT_FALSE(full->hide_evidence);

  struct Case {
    const char* content;
    const char* note;
  };
  // Unlike a structured response, this type has no array form, and its three core texts have no
  // defaults: leaving out raw_response is an error.
  const Case failing[] = {
      {R"({"status":"completed","summary":"s"})", "no raw_response"},
      {R"(["completed","s","r"])", "array form"},
      {R"({"status":"c","summary":"s","raw_response":"r","verified":"yes"})", "verified not a boolean"},
      {R"({"status":"c","summary":"s","raw_response":"r","summary":"t"})", "member twice"},
  };
  for (const auto& c : failing) EXPECT_FALSE(deserialize_supervisor_execution_result(c.content)) << c.note;
}

TEST(StalledStepResult, CarriesOnlySummaryAndRawResponse) {
  auto r = make_stalled_step_result("why", "raw");
  EXPECT_EQ(r.status, "stalled");
  EXPECT_EQ(r.summary, "why");
  EXPECT_EQ(r.raw_response, "raw");
  EXPECT_TRUE(r.messages.empty() && r.evidence.empty() && r.artifacts.empty() && r.charts.empty());
  EXPECT_TRUE(r.extra.empty());
  // Covers the flags and the optionals in one check: each must be false or absent, so a stalled
  // step cannot look verified or carry an error of its own.
  EXPECT_FALSE(r.verified || r.hide_evidence || r.report_style || r.error);
}

TEST(RunAnswer, AFailedResponseClosesItsRunWithTheReasonItGives) {
  // The default initialisers let a case name just the members it needs; run_error left out means
  // that no reason is expected.
  struct Case {
    const char* note = "";
    std::string status{};
    std::optional<std::string> error{};
    std::vector<std::string> messages{};
    kestrune::backend::RunStatus run_status{};
    std::optional<std::string> run_error{};
    std::vector<std::string> shown{};  // the stored answer's messages
  };
  using kestrune::backend::RunStatus;
  // The reason is the response's own error if it has text, else the first message with text, else
  // "Run failed.". Blank includes the no-break space U+00A0 and the ideographic space U+3000. A
  // reason taken from a message is not repeated in the stored answer; one from the error or the
  // general text is appended as a message.
  const std::vector<Case> cases{
      {.note = "no error: the first message with text, blank ones skipped",
       .status = "failed",
       .messages = {"", " \t\n", "\u00a0\u3000", "The printer is offline.", "Try later."},
       .run_status = RunStatus::failed,
       .run_error = "The printer is offline.",
       .shown = {"", " \t\n", "\u00a0\u3000", "The printer is offline.", "Try later."}},
      {.note = "a blank error counts as none",
       .status = "error",
       .error = "  ",
       .messages = {" ", "Disk full."},
       .run_status = RunStatus::failed,
       .run_error = "Disk full.",
       .shown = {" ", "Disk full."}},
      {.note = "nothing with text: the general reason, which the answer gains",
       .status = "failed",
       .messages = {" "},
       .run_status = RunStatus::failed,
       .run_error = "Run failed.",
       .shown = {" ", "Run failed."}},
      {.note = "an error of its own wins over the messages",
       .status = "failed",
       .error = "disk full",
       .messages = {"Could not write the file."},
       .run_status = RunStatus::failed,
       .run_error = "disk full",
       .shown = {"Could not write the file.", "disk full"}},
      {.note = "not failed: no reason",
       .status = "completed",
       .error = "ignored",
       .messages = {"", "Done."},
       .run_status = RunStatus::completed,
       .shown = {"", "Done."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    StructuredResponse response;
    response.status = c.status;
    for (const auto& m : c.messages) response.messages.push_back({m, "assistant"});
    const RunAnswer answer = answer_from_response(response, c.error);
    EXPECT_EQ(answer.status, c.run_status);
    EXPECT_EQ(answer.error, c.run_error);
    // The answer's text is itself a serialized response, so it is read back and its messages are
    // compared, which also shows that blank messages are kept in place.
    auto stored = deserialize_structured_response(answer.text);
    ASSERT_TRUE(stored) << answer.text;
    std::vector<std::string> shown;
    for (const auto& m : stored->messages) shown.push_back(m.message);
    EXPECT_EQ(shown, c.shown);
  }
}
