/*
 * Exact-output checks for the text helpers behind an answer's display and for
 * render_response_markdown, which splits a supervisor result into messages, sources, artifacts and
 * attachments. The first three tests feed one string at a time to a single helper. The later ones
 * build a result with result_with, change a few fields and compare the lists that come back. Blank
 * lines and spaces in the expected strings count, since nothing is normalised before comparing.
 */
#include "engine/display_format.h"

#include <gtest/gtest.h>

using namespace kestrune::engine;

TEST(LinkifySources, ReplacesUrlsUpToWhiteSpaceOrClosingBrackets) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"see https://a.test/x?y=1 now", "see [Source] now"},
      {"(http://a.test/p) and [https://b.test]", "([Source]) and [[Source]]"},
      {"two http://a http://b", "two [Source] [Source]"},
      {"no links here", "no links here"},
      {"bare https:// stays", "bare https:// stays"},
      {"httpx://nope", "httpx://nope"},
      {"https://a.test/\xC2\xA0"
       "after",
       "[Source]\xC2\xA0"
       "after"},  // no-break space ends a URL
  };
  for (const auto& c : cases) EXPECT_EQ(linkify_sources(c.in), c.want) << c.in;
}

TEST(CleanDisplayText, RemovesCitationsMarkersAndDrawnLines) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Removing a citation also takes the white space beside it, line breaks included: "Fact
  // [E1][E22]\n\nnext" ends on one line. Spaces shrink pair by pair in a single pass, so four
  // become two and two become one. A line of pure rule characters goes, but one with box corners
  // stays. [E] and [Ex1] survive because digits must follow the E directly.
  const Case cases[] = {
      {"Paris is big ([E3]) really.", "Paris is big really."},
      {"Fact [E1][E22]\n\nnext", "Fact next"},
      {"Chart: ---CHART_SVG---<svg/>", "Chart: <svg/>"},
      {"top\n╭──────╮\n═══\nbottom", "top\n╭──────╮\n\nbottom"},
      {"text\n   \n──\nmore", "text\n\nmore"},
      {"a    b  c", "a  b c"},
      {"  [E1]  ", ""},
      {"Keep [E] and [Ex1]", "Keep [E] and [Ex1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_display_text(c.in), c.want) << c.in;
}

TEST(StripHeadingMarks, FlattensHeadingsOnly) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Outer spaces are trimmed only where a heading mark was found: "  ### Deep  " becomes "Deep",
  // while "  plain" keeps its indent.
  const Case cases[] = {
      {"## Title", "Title"}, {"  ### Deep  ", "Deep"}, {"####", ""}, {"a # b", "a # b"}, {"  plain", "  plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_heading_marks(c.in), c.want) << c.in;
}

namespace {

// Sets just the status and the summary; the other fields keep their defaults, so a test shows each
// further input it depends on.
SupervisorExecutionResult result_with(std::string summary) {
  SupervisorExecutionResult r;
  r.status = "completed";
  r.summary = std::move(summary);
  return r;
}

// Drops the roles, so the table below can state its expectations as bare strings.
std::vector<std::string> message_texts(const StructuredResponse& s) {
  std::vector<std::string> out;
  for (const auto& m : s.messages) out.push_back(m.message);
  return out;
}

}  // namespace

TEST(RenderResponseMarkdown, ChoosesTheMessageText) {
  struct Case {
    const char* note;
    SupervisorExecutionResult result;
    std::vector<std::string> want;
  };
  auto with = [](std::string summary, std::vector<std::string> evidence, std::vector<std::string> artifacts,
                 bool chart = false, std::optional<std::string> style = std::nullopt) {
    auto r = result_with(std::move(summary));
    r.evidence = std::move(evidence);
    r.artifacts = std::move(artifacts);
    if (chart) r.charts.push_back(ChartPart{"bar", {}, {}, {}, {}});
    r.report_style = std::move(style);
    return r;
  };
  // The findings block brings its own two leading line breaks, so with an empty summary the
  // message starts with them. The concise form is joined on with no separator. Artifacts are
  // listed in one line joined by ", ", and for a placeholder summary that line takes the place of
  // both the summary and the findings.
  const Case cases[] = {
      {"plain summary, headings flattened", with("## Answer\r\nParis.\n", {}, {}), {"Answer\nParis."}},
      {"placeholder with findings",
       with("Task completed.", {"a", "b"}, {}),
       {"Task completed.\n\n### Findings:\n- a\n- b\n"}},
      {"concise findings",
       with("Task completed.", {"a", "b"}, {}, false, "concise"),
       {"Task completed.Found findings: a, b"}},
      {"empty summary becomes the findings block", with("", {"a"}, {}), {"\n\n### Findings:\n- a\n"}},
      {"placeholder with a chart only", with("Done.", {}, {}, true), {}},
      {"done. inside a real summary with a chart", with("It is all done.", {}, {}, true), {}},
      {"placeholder with artifacts: the document line replaces findings",
       with("Finished.", {"a"}, {"assets/exports/r.pdf"}),
       {"Generated document: assets/exports/r.pdf"}},
      {"summary mentioning the document keeps its text",
       with("Generated document: x.pdf is ready", {}, {"x.pdf"}),
       {"Generated document: x.pdf is ready"}},
      {"summary gets the document line",
       with("Report written", {}, {"a/b.pdf", "c.csv"}),
       {"Report written\n\nGenerated document: a/b.pdf, c.csv"}},
      {"empty summary, nothing else", with("", {}, {}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(message_texts(render_response_markdown(c.result)), c.want) << c.note;
}

TEST(RenderResponseMarkdown, ExplicitMessagesWinOverTheSummary) {
  auto r = result_with("ignored");
  r.messages = {{"first", "assistant"}, {"second", "tool"}};
  // With a summary alone this artifact would add a "Generated document" line; explicit messages
  // must come through with nothing appended.
  r.artifacts = {"assets/a.pdf"};
  auto s = render_response_markdown(r);
  EXPECT_EQ(s.messages, r.messages);
}

TEST(RenderResponseMarkdown, EvidenceBecomesSourcesUnlessHidden) {
  auto r = result_with("Answer.");
  // Nine entries give six sources. The name comes from title or source, and a title that is not a
  // string falls back to "Evidence". An object with no known field and a JSON array are kept as
  // raw text, while blank entries and those holding HTML, fenced or not, are dropped.
  r.evidence = {
      R"({"title":"T","url":"https://u","snippet":"S"})",
      R"({"source":"wiki","link":"L","summary":"sum"})",
      R"({"title":5,"description":"D"})",
      R"({"other":1})",
      "[1,2]",
      "plain fact",
      "   ",
      "<IMG src=x>",
      "```html\n<p>",
  };
  auto s = render_response_markdown(r);
  const std::vector<SourcePart> want{
      {"T", "https://u", "S"},   {"wiki", "L", "sum"},
      {"Evidence", "", "D"},     {"Evidence", "", R"({"other":1})"},
      {"Evidence", "", "[1,2]"}, {"Evidence", "", "plain fact"},
  };
  EXPECT_EQ(s.sources, want);
  // The same result is rendered again with one flag changed, so the empty list can come from
  // nothing else.
  r.hide_evidence = true;
  EXPECT_TRUE(render_response_markdown(r).sources.empty());
}

TEST(RenderResponseMarkdown, PicksArtifactsAndAttachments) {
  auto r = result_with("Report written");
  r.artifacts = {" assets/exports/report.pdf ",
                 "notes.txt",
                 R"({"path":"out/x.bin"})",
                 "assets/folder",
                 "C:\\out\\a.PNG",
                 "nothing"};
  r.charts = {ChartPart{"line", "v", {}, {}, {}}};
  r.status = "stalled";
  auto s = render_response_markdown(r);
  EXPECT_EQ(s.artifacts,
            (std::vector<std::string>{"assets/exports/report.pdf", "out/x.bin", "assets/folder", "C:\\out\\a.PNG"}));
  // Attachments keep the entry exactly as given, outer spaces included, whereas the artifact list
  // above holds the trimmed path and the path taken out of the JSON object.
  EXPECT_EQ(s.attachments, (std::vector<std::string>{" assets/exports/report.pdf ", "assets/folder"}));
  EXPECT_EQ(s.charts, r.charts);
  EXPECT_EQ(s.status, "stalled");
  EXPECT_TRUE(s.unknown.empty());
}
