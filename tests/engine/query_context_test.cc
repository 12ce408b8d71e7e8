/*
 * Checks how a user query is separated from the context lines placed in front of it, and how that
 * context is written out again as prompt text. split_query_context takes the reference lines out
 * and reads them into artifacts and work items, which build_context_text then joins with the
 * memory text. The reference reader is also tested alone, for the JSON it accepts. The last tests
 * cover a shortcut that recognises questions about a screenshot and answers them from the stored
 * messages. These are plain function calls, with no database or model server.
 */
#include "engine/query_context.h"

#include <gtest/gtest.h>

using namespace kestrune::engine;

// Header lines and closed reference lines leave the query, even when the JSON inside is bad. A
// line without the closing brackets is ordinary text and stays. Its CRLF becomes a plain line
// break, and only the ends of the whole query are trimmed, so the two spaces before "What" remain.
TEST(SplitQueryContext, TakesReferenceLinesOutOfTheQuery) {
  const std::string query =
      "ARTIFACT_CONTEXT:\n"
      "[[ARTIFACT_REF:{\"id\":12,\"label\":\"Q3 sheet\",\"kind\":\"xlsx\",\"domain\":\" "
      "\",\"file_path\":\"a/b.xlsx\"}]]\n"
      "  [[ARTIFACT_REF: not json ]]  \n"
      "[[ARTIFACT_REF:{\"id\":1}\r\n"
      "WORK_ITEM_CONTEXT:\n"
      "[[WORK_ITEM_REF:[7,\"Fix\",\"open\",\"doc\",\"do it\",null,\"short\"]]]\n"
      "  What changed?  \n";
  QueryContext ctx = split_query_context(query);
  EXPECT_EQ(ctx.clean_query, "[[ARTIFACT_REF:{\"id\":1}\n  What changed?");
  ASSERT_EQ(ctx.artifacts.size(), 1u);
  EXPECT_EQ(ctx.artifacts[0].id, 12);
  EXPECT_EQ(ctx.artifacts[0].domain, " ");
  EXPECT_FALSE(ctx.artifacts[0].content_type.has_value());
  ASSERT_EQ(ctx.work_items.size(), 1u);
  // The work item was given as an array, so its values are matched by position and null leaves the
  // optional sixth one unset.
  EXPECT_EQ(ctx.work_items[0], (WorkItemReference{7, "Fix", "open", "doc", "do it", std::nullopt, "short"}));
}

TEST(SplitQueryContext, OnlyContextGivesAnEmptyQuery) {
  QueryContext ctx = split_query_context(
      "WORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":3,\"title\":\"T\",\"status\":\"s\",\"surface_kind\":\"k\","
      "\"prompt\":\"p\"}]]");
  EXPECT_EQ(ctx.clean_query, "");
  ASSERT_EQ(ctx.work_items.size(), 1u);
  // The empty memory and artifact sections still add their separators, hence the four line breaks
  // in front.
  EXPECT_EQ(build_context_text("", ctx.artifacts, ctx.work_items),
            "\n\n\n\nACTIVE WORK ITEMS:\n- WorkItem #3 | title=T | status=s | surface=k | prompt=p");
}

// An object may leave out optional fields and carry unknown ones, while the array form needs all
// seven positions. The id must be a JSON integer that fits 64 signed bits, so 1.0, "1" and
// 9223372036854775808 fail. A repeated key or text after the value fails as well.
TEST(ReferenceReaders, StrictAboutTypesAndDuplicates) {
  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {R"({"id":1,"label":"l","kind":"k"})", true},
      {R"({"id":1,"label":"l","kind":"k","unknown":[1]})", true},
      {R"([1,"l","k",null,null,null,null])", true},
      {R"([1,"l","k"])", false},
      {R"({"id":1.0,"label":"l","kind":"k"})", false},
      {R"({"id":"1","label":"l","kind":"k"})", false},
      {R"({"id":9223372036854775808,"label":"l","kind":"k"})", false},
      {R"({"id":1,"label":"l","kind":"k","kind":"x"})", false},
      {R"({"id":1,"label":"l"})", false},
      {R"({"id":1,"label":"l","kind":"k","domain":3})", false},
      {R"( {"id":1,"label":"l","kind":"k"} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_artifact_reference(c.json).has_value(), c.ok) << c.json;
}

// Optional fields that are unset, empty or just spaces are left out with their label, as for
// artifact 6. A value that is shown is not trimmed, so the spaces around path/a.md remain.
TEST(BuildContextText, JoinsMemoryArtifactsAndWorkItems) {
  EXPECT_EQ(build_context_text("", {}, {}), "\n\n\n\n");
  std::vector<ArtifactReference> artifacts{
      {5, "Plan", "doc", "web", " path/a.md ", "text/markdown", "first lines"},
      {6, "Blank", "img", "  ", std::nullopt, "", std::nullopt},
  };
  std::vector<WorkItemReference> items{{9, "T", "open", "chat", "p", "office", std::nullopt}};
  EXPECT_EQ(
      build_context_text("Remember X", artifacts, items),
      "Remember X\n\nSELECTED ARTIFACTS:\n"
      "- Artifact #5 | label=Plan | kind=doc | domain=web | path= path/a.md  | content_type=text/markdown | "
      "excerpt=first lines\n"
      "- Artifact #6 | label=Blank | kind=img\n\n"
      "ACTIVE WORK ITEMS:\n- WorkItem #9 | title=T | status=open | surface=chat | prompt=p | assigned_domain=office");
}

// Both an asking word and a mention of the screen are needed. Asking words match inside others, as
// in "somewhere" and "SENDING", but "screenplay" is no screen. When "where" and "show" both occur,
// Locate wins.
TEST(ScreenshotShortcut, OnlyQuestionsAboutAScreenshot) {
  struct Case {
    const char* query;
    std::optional<ScreenshotIntent> want;
  };
  const Case cases[] = {
      {"Where is the screenshot?", ScreenshotIntent::Locate},
      {"somewhere on the SCREEN, show me", ScreenshotIntent::Locate},
      {"keep SENDING screenshots", ScreenshotIntent::Resend},
      {"showing the screen-shot", ScreenshotIntent::Resend},
      {"take a screenshot", std::nullopt},
      {"Where is Paris?", std::nullopt},
      {"show me the weather", std::nullopt},
      {"send the report by mail", std::nullopt},
      {"where is the screenplay?", std::nullopt},
      {"hello", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(screenshot_intent(c.query), c.want) << c.query;
}

// The user's newer image is passed over, and so is the text file beside the screenshot. The chosen
// path is trimmed before it goes into the answer.
TEST(ScreenshotShortcut, AnswersFromTheNewestAssistantImage) {
  std::vector<ShortcutMessage> messages{
      {"assistant", {{"kestrune_files/old.png", "old.png", "image/png"}}},
      {"user", {{"kestrune_files/user.png", "user.png", "image/png"}}},
      {"assistant", {{" kestrune_files/shot.png ", "shot.png", "image/png"}, {"notes.txt", "notes.txt", "text/plain"}}},
  };
  EXPECT_EQ(screenshot_answer(ScreenshotIntent::Locate, messages),
            "The latest screenshot is saved here:\n\nkestrune_files/shot.png\n\nFilename: shot.png");
  EXPECT_EQ(screenshot_answer(ScreenshotIntent::Resend, messages),
            "Here is the latest screenshot.\n\n[[ATTACH_IMAGE:kestrune_files/shot.png]]");

  // A newer assistant image with a blank path ends the search without an answer; the older
  // screenshot is not used in its place.
  messages.push_back({"assistant", {{"  ", "blank.png", "image/png"}}});
  EXPECT_EQ(screenshot_answer(ScreenshotIntent::Locate, messages), std::nullopt);
  EXPECT_EQ(screenshot_answer(ScreenshotIntent::Resend, {{"assistant", {{"a.txt", "a.txt", "text/plain"}}}}),
            std::nullopt);
}
