/*
 * Checks small text functions against literal results: cleaning of stored user messages, the
 * prompts and replies of direct chat, the choice of how a file's content is extracted, and
 * Unicode-aware trimming, lowering and splitting. The tests share no state and call no model, so
 * each can be run alone.
 */
#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/direct_reply.h"
#include "engine/history_text.h"
#include "engine/media_text.h"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::engine;
using kestrune::llm::ImageFormat;

TEST(HistoryText, CleansStoredUserMessages) {
  EXPECT_EQ(clean_stored_user_content("<shadow_context>hello</shadow_context>"), "hello");
  // The placeholder stands in when nothing is left, whether the message was blank or held just an
  // empty tag pair, so a stored turn does not end up without content.
  EXPECT_EQ(clean_stored_user_content(" \n\t "), "(user message)");
  EXPECT_EQ(clean_stored_user_content("<shadow_context></shadow_context>"), "(user message)");
  EXPECT_EQ(attached_file_block("a.pdf", "text"),
            "\n[Attached File: a.pdf]\n<shadow_context>\nNATIVE_GROUNDING_DATA:\ntext\n</shadow_context>");
}

TEST(HistoryText, ImageFormatsByContentType) {
  struct Case {
    const char* type;
    std::optional<ImageFormat> want;
  };
  // Matching is case-sensitive, so "Image/png" gives no format. An image type without a format of
  // its own, such as image/svg+xml, falls back to JPEG, while a type that is no image gives
  // nullopt.
  const Case cases[] = {
      {"image/webp", ImageFormat::kWebp}, {"image/png", ImageFormat::kPng},      {"image/gif", ImageFormat::kGif},
      {"image/jpeg", ImageFormat::kJpeg}, {"image/svg+xml", ImageFormat::kJpeg}, {"Image/png", std::nullopt},
      {"text/plain", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_format_for_content_type(c.type), c.want) << c.type;
}

TEST(DirectReply, PromptAndResultShapes) {
  EXPECT_EQ(direct_chat_prompt("\n\n\n\n", "Why?"), "Context:\nNo recent context.\n\nUser Question: Why?");
  // Context with text in it is kept as it is, trailing newlines included: four from the input and
  // two from the template make the six before the question. Context of newlines alone counts as
  // none.
  EXPECT_EQ(direct_chat_prompt("Memory\n\n\n\n", "Why?"), "Context:\nMemory\n\n\n\n\n\nUser Question: Why?");
  EXPECT_EQ(chat_error_reply("boom"), "Chat error: boom");

  auto plain = direct_reply_response("  Paris.\n");
  ASSERT_EQ(plain.messages.size(), 1u);
  EXPECT_EQ(plain.messages[0], (MessagePart{"  Paris.\n", "assistant"}));
  EXPECT_EQ(plain.status, "completed");

  // White space around the object does not stop it from being read as JSON. The summary becomes
  // the message and each evidence text the description of a source.
  auto structured = direct_reply_response(" {\"summary\":\"Paris is the capital.\",\"evidence\":[\"atlas\"]} ");
  ASSERT_EQ(structured.messages.size(), 1u);
  EXPECT_EQ(structured.messages[0].message, "Paris is the capital.");
  ASSERT_EQ(structured.sources.size(), 1u);
  EXPECT_EQ(structured.sources[0].description, "atlas");

  // Text in braces that does not parse is a failed answer with a fixed message; the raw text is
  // not shown as a reply.
  auto broken = direct_reply_response("{not json}");
  EXPECT_EQ(broken.status, "failed");
  ASSERT_EQ(broken.messages.size(), 1u);
  EXPECT_EQ(broken.messages[0].message, kUnreadableAnswerMessage);
}

TEST(MediaText, KindsAndTheVisionRule) {
  // The kind is lower-cased, and a dot counts only inside the file name: neither the one in dir.v2
  // nor the leading one in .bashrc starts an extension.
  EXPECT_EQ(file_kind("dir.v2/Shot.PNG"), "png");
  EXPECT_EQ(file_kind("dir.v2/noext"), "");
  EXPECT_EQ(file_kind(".bashrc"), "");
  EXPECT_EQ(native_extraction_for("jpeg"), NativeExtraction::Ocr);
  EXPECT_EQ(native_extraction_for("gif"), NativeExtraction::None);
  EXPECT_EQ(native_extraction_for("docx"), NativeExtraction::Word);
  EXPECT_EQ(native_extraction_for("doc"), NativeExtraction::None);
  EXPECT_EQ(native_extraction_for("xlsx"), NativeExtraction::None);
  EXPECT_EQ(native_extraction_for("csv"), NativeExtraction::Text);
  EXPECT_EQ(native_extraction_for("md"), NativeExtraction::Text);
  EXPECT_EQ(native_extraction_for(file_kind("notes.TXT")), NativeExtraction::Text);

  // A gif has no native extraction but does need the vision step, so the two rules must be kept
  // apart.
  for (const char* kind : {"png", "jpg", "jpeg", "webp", "gif"}) EXPECT_TRUE(needs_vision_step(kind)) << kind;
  for (const char* kind : {"pdf", "docx", "txt", "csv", "xlsx", "doc", ""})
    EXPECT_FALSE(needs_vision_step(kind)) << kind;

  EXPECT_EQ(vision_image_format("pdf"), ImageFormat::kJpeg);
  EXPECT_EQ(vision_image_format("webp"), ImageFormat::kWebp);
  EXPECT_EQ(vision_prompt(std::nullopt), "Describe this image in detail and identify key data points.");
  EXPECT_NE(vision_prompt(std::string("what is red?")).find("user request: 'what is red?'."), std::string::npos);
  EXPECT_EQ(combine_enrichment(std::string("ocr"), "seen"), "[Native OCR Text]\nocr\n\n[Vision Insights]\nseen");
  EXPECT_EQ(combine_enrichment(std::nullopt, "seen"), "seen");
}

TEST(UnicodeText, TrimLowerAndWords) {
  EXPECT_EQ(trim_unicode("\xC2\xA0 x y\xE3\x80\x80\n"), "x y");
  // Lowering can change the length: İ is two bytes and becomes i with a combining dot, three
  // bytes. SS becomes ss, not ß.
  EXPECT_EQ(unicode_lower("ÄÖÜ SS Straße İ"), "äöü ss straße i̇");
  // Holds the neighbours of both letter ranges, @ [ ` and {, so a range that is off by one changes
  // a character that must stay.
  const std::string ascii = "@AZ[`az{ Hello, WORLD 0129 ~\x7f mixed Case tail";
  std::string want = ascii;
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(unicode_lower(ascii), want);
  EXPECT_EQ(unicode_lower("ABCDEFGHIJKLMNOPQRSTUVWXYZ É"), "abcdefghijklmnopqrstuvwxyz é");
  // The literal is split because a hex escape takes each hex digit that follows: \xA0 directly
  // before b would be read as one escape.
  EXPECT_EQ(split_white_space(" a\xC2\xA0"
                              "b  c "),
            (std::vector<std::string_view>{"a", "b", "c"}));
  // A carriage return before the newline is dropped with it, an empty line in the middle is kept,
  // and the final newline adds no line.
  EXPECT_EQ(text_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  // The limit is in bytes. é takes bytes two and three, so a cut at 2 would split it and falls
  // back to 1.
  EXPECT_EQ(utf8_prefix("aé", 2), "a");
  EXPECT_TRUE(is_word_char(U'é'));
  EXPECT_FALSE(is_word_char(U'-'));
  EXPECT_EQ(trim_unicode(std::string("\xff x \xff")), "\xff x \xff");
}
