/*
 * Checks the text helpers that turn fetched HTML into plain text, and the Unicode and error
 * helpers beside them. Most tests are tables of input and expected output; strip_tags is also
 * compared with a regular expression on random input. Byte escapes spell out the UTF-8 input, so
 * that character counts and byte counts can be told apart.
 */
#include "tools/web/html_text.h"

#include "core/unicode_text.h"
#include "tools/common/tool_error.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

namespace kestrune::tools {
namespace {

TEST(HtmlToText, StripsMarkupAndCollapsesWhiteSpace) {
  struct Case {
    const char* html;
    const char* want;
  };
  // The escaped bytes are U+00A0, U+3000 and U+2003: such Unicode spaces collapse and are trimmed
  // like ASCII ones. An entity outside the decoded set stays as written.
  const Case cases[] = {
      {"<p>a &amp;lt; b</p>", "a < b"},  // entities decoded one after another
      {"<script>if (a < b) { x = '<div>'; }</script><p>kept</p>", "kept"},
      {"<SCRIPT type='x'>\n<b>no</b>\n</SCRIPT>x", "x"},
      {"<style>p { color: red }</style>text", "text"},
      {"a<!-- hidden <b>comment</b>\n -->b", "a b"},
      {"  <b>one</b>\n\n\t<i>two</i>  ", "one two"},
      {"x&nbsp;&nbsp;y", "x y"},
      {"\xC2\xA0 lead\xE3\x80\x80 and\xE2\x80\x83trail \xC2\xA0", "lead and trail"},
      {"&quot;q&quot; &#39;s&#39; &gt;", "\"q\" 's' >"},
      {"&copy; stays", "&copy; stays"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.want) << c.html;
}

TEST(StripTags, SameAsTheTagPattern) {
  // The pattern is the reference for strip_tags. The small alphabet makes brackets frequent in
  // strings of 0 to 11 characters, and the fixed seed makes a failure repeatable.
  static const RE2 tag("(?is)<[^>]+>");
  std::mt19937 rng(7);
  const char alphabet[] = "<>a \n/";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    // The subtraction leaves out the literal's terminating NUL.
    for (size_t n = rng() % 12; n > 0; --n) s += alphabet[rng() % (sizeof alphabet - 1)];
    std::string want = s;
    RE2::GlobalReplace(&want, tag, " ");
    ASSERT_EQ(strip_tags(s), want) << "input: '" << s << "'";
  }
  // A tag needs at least one character between its brackets, so an empty pair stays. In the next
  // case the match starts at the first bracket and swallows the second, giving one space, not two.
  EXPECT_EQ(strip_tags("a <> b"), "a <> b");
  EXPECT_EQ(strip_tags("<<b>x"), " x");
  EXPECT_EQ(strip_tags("open <b"), "open <b");
}

TEST(ExtractTitle, FirstTitleAsText) {
  EXPECT_EQ(extract_title("<html><TITLE lang=en> A &amp; B </TITLE><title>2</title>"), "A & B");
  // A title with no text left after stripping counts as no title.
  EXPECT_EQ(extract_title("<title>\n<b> </b>\n</title>"), std::nullopt);
  EXPECT_EQ(extract_title("<h1>none</h1>"), std::nullopt);
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("0123456789", 160), "0123456789");
  std::string long_text(200, 'x');
  std::string cut = truncate_chars(long_text, 160);
  // 160 characters plus three dots. Text that just fits gets no dots, as the last case shows with
  // 2 characters in 4 bytes.
  EXPECT_EQ(cut.size(), 163u);
  EXPECT_TRUE(cut.ends_with("..."));
  EXPECT_EQ(truncate_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
  EXPECT_EQ(truncate_chars("\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(UnicodeText, CaseMappingIsFull) {
  // The literal is split because a hex escape takes every hex digit that follows, and the letter e
  // is one.
  EXPECT_EQ(unicode_upper("stra\xC3\x9F"
                          "e"),
            "STRASSE");
  EXPECT_EQ(unicode_lower("\xC3\x84PFEL"), "\xC3\xA4pfel");
  EXPECT_EQ(char_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_FALSE(is_valid_utf8("\xC3"));
}

TEST(ToolRuntimeErrorText, MessagesOfTheVariants) {
  EXPECT_EQ(ToolRuntimeError::timed_out("charting", 15000).message(), "Tool 'charting' timed out after 15000 ms.");
  EXPECT_EQ(os_tool_errors::type_text_requires_text().message(),
            "Tool 'os_tool' failed: Type text requires a `text` value.");
  EXPECT_EQ(os_tool_errors::click_requires_coordinates("double_click").details(),
            "double_click action requires `x` and `y` coordinates.");
}

}  // namespace
}  // namespace kestrune::tools
