// Reply display text: cleaning, the paragraph lines of MarkdownText, the
// legacy block splitter and the choice of bubble.
#include "screens/conversations/messages/text_cleaning.h"
#include "screens/conversations/messages/legacy_blocks.h"
#include "screens/conversations/messages/message_look.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::screens::conversations {
namespace {

using ::testing::ElementsAre;

// Pins how raw assistant text becomes what the reader sees, through pure functions that need no
// screen or database. One part removes citations, context headers and attachment markers and
// tidies chart blocks; others break text into lines, split off legacy blocks, or decide from role
// and content which kind of bubble is used. Expected strings are exact, down to spaces and line
// ends, so a change in trimming shows up here.
TEST(CleanAssistantText, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Text that is whole JSON is kept, markers inside it included, while a broken object mentioning
  // a tool gives the replacement sentence. A citation is cut out alone, so "Paris [E1] is" keeps
  // both of its spaces. In a chart block the closing dashes or fence end the payload and the text
  // after them is dropped.
  const Case cases[] = {
      {"citations only", " [E1] [E23]\n ", ""},
      {"citations inside prose", "Paris [E1] is big[E2].", "Paris  is big."},
      {"not a citation", "[E] [Ex1] [e1]", "[E] [Ex1] [e1]"},
      {"json object kept whole", "  {\"tool\": \"x\", \"a\": \"[[ATTACH_FILE:y]]\"}  ",
       "{\"tool\": \"x\", \"a\": \"[[ATTACH_FILE:y]]\"}"},
      {"json array kept", "[1, 2, {\"tool\": 1}]", "[1, 2, {\"tool\": 1}]"},
      {"broken tool call", "{\"tool\": \"web_search\", \"args\": ", std::string(kToolCallReplacement)},
      {"brace without the tool word", "{not json", "{not json"},
      {"context header hidden", "Hello\n  WORK_ITEM_CONTEXT:  \n[[WORK_ITEM_REF:{\"id\":1}]]\nBye", "Hello\nBye"},
      {"header with more text stays", "WORK_ITEM_CONTEXT: more", "WORK_ITEM_CONTEXT: more"},
      {"attachment line hidden whole", "See [[ATTACH_IMAGE:/tmp/x.png]] here\nok", "ok"},
      {"crlf lines", "a\r\nARTIFACT_CONTEXT:\r\nb", "a\nb"},
      {"chart block tidied", "Here it is.\n\n---CHART_HTML---\n<div>c</div>\n---\nClosing remark.",
       "Here it is.\n---CHART_HTML---\n<div>c</div>"},
      {"fenced payload", "---CHART_SVG---\n```svg\n<svg/>\n```\nafter", "---CHART_SVG---\n<svg/>"},
      {"dashes before marker", "Intro ---\n---CHART_ASSET---\nassets/x.png", "Intro\n---CHART_ASSET---\nassets/x.png"},
      {"marker alone", "---CHART_HTML---", "---CHART_HTML---\n"},
      {"search marker untouched", "Intro\n---SEARCH_RESULTS---\n[]", "Intro\n---SEARCH_RESULTS---\n[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_assistant_text(c.in), c.want) << c.name;
}

TEST(CleanAssistantText, DeeplyNestedBracketsAreNotParsedAsJson) {
  // A parser recursing once per bracket would go 5000 levels deep here. The text must come back
  // unchanged.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(clean_assistant_text(deep), deep);
}

TEST(VisibleContentLine, HidesHeadersAndMarkers) {
  EXPECT_FALSE(is_visible_content_line("ARTIFACT_CONTEXT:"));
  EXPECT_FALSE(is_visible_content_line("  [[ARTIFACT_REF:{}]]"));
  EXPECT_FALSE(is_visible_content_line("x [[ATTACH_FILE:a]]"));
  // A header name hides the line only when nothing follows it, whereas an attachment marker hides
  // the line wherever it stands.
  EXPECT_TRUE(is_visible_content_line("ARTIFACT_CONTEXT: notes"));
  EXPECT_TRUE(is_visible_content_line(""));
}

TEST(MarkdownLines, OneParagraphPerLineEmptyOnesKept) {
  EXPECT_THAT(markdown_lines("# Title\n\n- item"), ElementsAre("# Title", "", "- item"));
  // The final newline ends the line b and does not start an empty third one; the carriage return
  // goes with its newline.
  EXPECT_THAT(markdown_lines("a\r\nb\n"), ElementsAre("a", "b"));
  EXPECT_TRUE(markdown_lines("").empty());
  EXPECT_THAT(markdown_lines("  spaced  "), ElementsAre("  spaced  "));
}

TEST(SplitLegacyBlocks, Table) {
  using K = BlockKind;
  struct Case {
    const char* name;
    std::string in;
    LegacyParse want;
  };
  // The intro is absent when the text opens with a marker, but is an empty string for empty text.
  // Marker kinds are tried in a fixed order rather than by position: the HTML marker wins over the
  // earlier search marker, which therefore stays inside the intro as plain text.
  const Case cases[] = {
      {"prose only", "Just prose.", {"Just prose.", {}}},
      {"intro and search", "Found these:\n---SEARCH_RESULTS---\n[]", {"Found these:", {{"[]", K::kSearchResults}}}},
      {"starts with a chart", "---CHART_HTML---\n<b>x</b>", {std::nullopt, {{"<b>x</b>", K::kHtmlChart}}}},
      {"html found first by table order",
       "A\n---SEARCH_RESULTS---\n[1]\n---CHART_HTML---\n<i>h</i>",
       {"A\n---SEARCH_RESULTS---\n[1]", {{"<i>h</i>", K::kHtmlChart}}}},
      {"two search blocks",
       "---SEARCH_RESULTS---\n[1]\n---SEARCH_RESULTS---\n[2]",
       {std::nullopt, {{"[1]", K::kSearchResults}, {"[2]", K::kSearchResults}}}},
      {"marker with nothing after", "Intro ---CHART_ASSET---", {"Intro", {{"", K::kChartAsset}}}},
      {"empty text", "", {"", {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_legacy_blocks(c.in), c.want) << c.name;
}

TEST(ChooseMessageLook, Table) {
  struct Case {
    const char* role;
    const char* content;
    MessageLook want;
  };
  // Roles are matched with their case, so "User" is not a user bubble. Structured content must
  // parse as a whole and have fitting types: trailing words, or a number where messages should be
  // a list, lead to the legacy look.
  const Case cases[] = {
      {"user", "{}", MessageLook::kUser},
      {"User", "plain prose", MessageLook::kLegacy},
      {"assistant", "{}", MessageLook::kStructured},
      {"assistant", "[\"completed\", [], [{\"message\": \"hi\", \"role\": \"assistant\"}], [], [], [], []]",
       MessageLook::kStructured},
      {"assistant", "{\"status\": \"ok\", \"summary\": \"s\", \"raw_response\": \"r\"}", MessageLook::kStructured},
      {"assistant", "{\"messages\": 3}", MessageLook::kLegacy},
      {"assistant", "{} trailing words", MessageLook::kLegacy},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_message_look(c.role, c.content).look, c.want) << c.role << ": " << c.content;
  }
  auto empty = choose_message_look("assistant", "{}");
  // Stops the test here if no parsed response came with the look, because the next line
  // dereferences it.
  ASSERT_TRUE(empty.response);
  EXPECT_TRUE(empty.response->messages.empty());
}

}  // namespace
}  // namespace kestrune::screens::conversations
