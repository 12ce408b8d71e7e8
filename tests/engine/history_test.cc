// The history as it reaches the chat request: stored user messages cleaned,
// attachment text in grounding blocks, images as Base64, extracted texts
// stored once and reused.
#include "engine/history_text.h"
#include "engine_harness.h"
#include "llm/base64.h"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})";
constexpr const char* kVisionPreamble = "You describe images.";
// The length must match the literal: 8 bytes up to the last newline plus 17 of readable text make
// 25. A larger number would read past the text.
const std::string kPng("\x89PNG\r\n\x1a\n fake image bytes", 25);

// The preamble doubles as a marker. Since no other agent in these tests is given it, it splits the
// recorded requests into vision calls and answers.
bool is_vision_call(const Json& body) { return system_text(body) == kVisionPreamble; }

std::vector<Json> vision_calls(const EngineHarness& h) {
  std::vector<Json> out;
  for (auto& b : h.other_chat_requests()) {
    if (is_vision_call(b)) out.push_back(b);
  }
  return out;
}

std::vector<Json> answer_calls(const EngineHarness& h) {
  std::vector<Json> out;
  for (auto& b : h.other_chat_requests()) {
    if (!is_vision_call(b)) out.push_back(b);
  }
  return out;
}

}  // namespace

TEST(HistoryBuilder, AttachmentTextAndImagesReachTheChatRequest) {
  EngineHarness h;
  // Stands in for the real OCR program, so the text is known in advance: it answers the version
  // query and prints OCR TEXT for other arguments.
  write_script(h.dir() / "bin", "tesseract",
               "if [ \"$1\" = \"--version\" ]; then echo 'tesseract 5.3.0'; exit 0; fi\nprintf 'OCR TEXT'\n");
  ScopedPath path(h.dir() / "bin", false);
  h.add_agent("Vision", "vision", "qwen2-vl:7b-instruct", kVisionPreamble);
  h.answer_router(FakeReply::chat(kDirectDecision));
  // The three replies differ so that each can be traced: "A bar chart." belongs to the general
  // description, "Bars rise to the right." to the one made for the query, and the third is the
  // answer itself.
  h.answer_chat([](const Json& body) {
    if (!is_vision_call(body)) return FakeReply::chat("They show growth.");
    const std::string prompt = last_message(body)["content"];
    return FakeReply::chat(prompt.starts_with("Describe this image") ? "A bar chart." : "Bars rise to the right.");
  });

  const int64_t conv = h.conversation();
  // The following turns cover the cleaning rules: the tags around hello are removed, the system
  // note is left out, and the blank user turn becomes "(user message)" instead of vanishing.
  const int64_t older = h.message(conv, "user", "<shadow_context>hello</shadow_context>");
  const int64_t notes = h.attachment(older, "notes.txt", "kestrune_files/notes.txt", "text/plain", "older notes");
  h.message(conv, "system", "a system note");
  h.message(conv, "assistant", "Noted.");
  h.message(conv, "user", " \n ");
  const int64_t newest = h.message(conv, "user", "what do these show?");
  const int64_t data = h.attachment(newest, "data.md", "kestrune_files/data.md", "text/markdown", "# Sales\nup 5%");
  const int64_t chart = h.attachment(newest, "chart.png", "/assets/exports/chart.png", "image/png", kPng);

  const std::string out = h.ask(conv, "what do these show?");
  EXPECT_NE(out.find("They show growth."), std::string::npos) << out;

  auto answers = answer_calls(h);
  ASSERT_EQ(answers.size(), 1u);
  const Json& messages = answers[0]["messages"];
  // system, older user turn, assistant, blank user turn, newest user turn; the system note is left out.
  ASSERT_EQ(messages.size(), 5u) << messages.dump(2);
  EXPECT_EQ(messages[1]["content"], "hello\n" + engine::attached_file_block("notes.txt", "older notes"));
  EXPECT_FALSE(messages[1].contains("images"));
  EXPECT_EQ(messages[2]["role"], "assistant");
  EXPECT_EQ(messages[2]["content"], "Noted.");
  EXPECT_EQ(messages[3]["content"], "(user message)");
  // The request carries the insight made for this query, while the stored text checked below
  // carries the general description. Storing this one would hand one query's answer to later ones.
  const std::string chart_text = "[Native OCR Text]\nOCR TEXT\n\n[Vision Insights]\nBars rise to the right.";
  EXPECT_EQ(messages[4]["content"], "what do these show?\n" + engine::attached_file_block("data.md", "# Sales\nup 5%") +
                                        "\n" + engine::attached_file_block("chart.png", chart_text));
  ASSERT_TRUE(messages[4].contains("images"));
  EXPECT_EQ(messages[4]["images"], Json::array({llm::base64_encode(kPng)}));

  // Stored once, without the request; the image described again for the query.
  EXPECT_EQ(h.extracted_content(notes), "older notes");
  EXPECT_EQ(h.extracted_content(data), "# Sales\nup 5%");
  EXPECT_EQ(h.extracted_content(chart), "[Native OCR Text]\nOCR TEXT\n\n[Vision Insights]\nA bar chart.");
  // One call describes the image for storage and one for the query. Their order matters below,
  // where index 0 is the general prompt and index 1 the one quoting the user.
  auto vision = vision_calls(h);
  ASSERT_EQ(vision.size(), 2u);
  EXPECT_EQ(vision[0]["model"], "qwen2-vl:7b-instruct");
  EXPECT_EQ(last_message(vision[0])["content"], "Describe this image in detail and identify key data points.");
  EXPECT_EQ(last_message(vision[0])["images"], Json::array({llm::base64_encode(kPng)}));
  EXPECT_NE(std::string(last_message(vision[1])["content"]).find("user request: 'what do these show?'."),
            std::string::npos);

  // The next query reuses the stored texts (the files changed meanwhile) and
  // asks the vision model once more, with the request.
  h.dir().write("kestrune_files/notes.txt", "changed");
  h.dir().write("kestrune_files/data.md", "changed");
  h.ask(conv, "what do these show?");
  // Two calls from the first query plus one. A fourth would mean that the general description was
  // made again although its text was already stored.
  EXPECT_EQ(vision_calls(h).size(), 3u);
  const auto second = answer_calls(h);
  ASSERT_EQ(second.size(), 2u);
  const Json& again = second[1]["messages"];
  EXPECT_EQ(again[1]["content"], "hello\n" + engine::attached_file_block("notes.txt", "older notes"));
  EXPECT_NE(std::string(again[4]["content"]).find("# Sales\nup 5%"), std::string::npos);
}

// No content is given for the attachment, so there is no file to read. The reason takes the place
// of the extracted text, and neither an image nor a vision call goes out.
TEST(HistoryBuilder, AMissingImageKeepsItsBlockAndIsExtractedAgainLater) {
  EngineHarness h;
  ScopedPath path(h.dir() / "empty-bin", true);  // no tesseract
  h.add_agent("Vision", "vision", "qwen2-vl:7b-instruct", kVisionPreamble);
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("No picture."));
  const int64_t conv = h.conversation();
  const int64_t m = h.message(conv, "user", "look at this");
  const int64_t gone = h.attachment(m, "gone.png", "kestrune_files/gone.png", "image/png");

  h.ask(conv, "look at this");
  auto answers = answer_calls(h);
  ASSERT_EQ(answers.size(), 1u);
  const Json& last = last_message(answers[0]);
  EXPECT_EQ(
      last["content"],
      "look at this\n" + engine::attached_file_block(
                             "gone.png", "Failed to read image for vision: No such file or directory (os error 2)"));
  EXPECT_FALSE(last.contains("images"));
  EXPECT_TRUE(vision_calls(h).empty());
  EXPECT_EQ(h.extracted_content(gone), std::nullopt);  // a failed extraction is not stored

  // The file arrives: the next query extracts it and stores the text.
  h.dir().write("kestrune_files/gone.png", kPng);
  h.answer_chat([](const Json& body) { return FakeReply::chat(is_vision_call(body) ? "A logo." : "A logo, yes."); });
  h.ask(conv, "look at this");
  // Without OCR text the description is stored bare, not under the two headings seen in the test
  // above. That it is stored at all shows the earlier failure did not count as a result.
  EXPECT_EQ(h.extracted_content(gone), "A logo.");
  const auto second = answer_calls(h);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(last_message(second[1])["images"], Json::array({llm::base64_encode(kPng)}));
}
