/*
 * Checks the text steps that need no files: removing evidence markers, turning JSON content into
 * report text, and splitting that text into lines. Expected strings are exact, so blank lines and
 * leftover spaces are part of what is pinned.
 */
#include "tools/documents/document_writer.h"
#include "tools/documents/report_writers.h"
#include "tools/documents/utils.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

using Json = nlohmann::ordered_json;

// A reference needs square brackets and a number, so "(E1)" and "[E]" stay. Parentheses touching
// it go too, even one alone: "(see [E2])." becomes "(see .". White space after a marker is
// swallowed, line breaks included.
TEST(StripEvidenceMarkers, RemovesReferencesAndLabels) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Sales rose [E1] sharply (see [E2]).", "Sales rose sharply (see ."},
      {"Fact [E1]\n\nNext", "Fact Next"},
      {"Fact ([E12]) next", "Fact next"},
      {"a   b", "a  b"},   // three spaces become two
      {"a    b", "a  b"},  // four become two
      {"[Grounded ID: 12] Claim", "Claim"},
      {"(E1) and [E] stay", "(E1) and [E] stay"},
      {"x [E3]\u00a0\u2003y", "x y"},  // Unicode white space after a reference goes too
      {"\u3000 padded \u00a0", "padded"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_evidence_markers(c.in), c.want) << c.in;
}

// Array items are joined by blank lines, and one that is neither text nor object still adds an
// empty piece: the 5 after "All sites" leaves the trailing "\n\n". In a `sections` list, entries
// that are not objects are skipped instead. Items prefer `text`, sections prefer `content`.
TEST(BuildReportText, FromStringsItemsAndSections) {
  struct Case {
    const char* name;
    const char* content;
    const char* want;
  };
  const Case cases[] = {
      {"string", R"("Plain text")", "Plain text"},
      {"items", R"(["Intro", {"section": "Scope", "text": "All sites"}, 5])", "Intro\n\n## Scope\nAll sites\n\n"},
      {"non-string heading stops the search", R"([{"section": 4, "header": "H", "text": "body"}])", "body"},
      {"present text wins over content", R"([{"text": "", "content": "ignored"}])", ""},
      {"heading without body keeps its line break", R"([{"title": "T"}])", "## T\n"},
      {"sections", R"({"title": "Report", "sections": [{"header": "A", "content": "x"}, "plain", {"section": "B"}]})",
       "# Report\n\n## A\n\nx\n\n## B"},
      {"sections read content before text", R"({"sections": [{"text": "t", "content": "c"}]})", "c"},
      {"object without sections", R"({"title": "T", "text": "body"})", ""},
      {"number", "42", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(build_report_text(Json::parse(c.content)), c.want) << c.name;
}

// A final line feed adds no empty line, and a carriage return is dropped just before a line feed,
// so "a\rb" stays one line.
TEST(ReportLines, SplitsAtLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(report_lines(""), Lines{});
  EXPECT_EQ(report_lines("a\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(report_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(report_lines("a\rb\n\nc"), (Lines{"a\rb", "", "c"}));
}

}  // namespace
}  // namespace kestrune::tools
