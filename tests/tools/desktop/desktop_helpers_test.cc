/*
 * Pins down how loosely shaped JSON arguments and free-text phrases become search tokens, keys,
 * coordinates, scroll steps and text to type, and how file matches are scored and ordered. Each
 * test calls the helpers directly on literal input and shares no state with the others, so they
 * can run in any order. Some helpers are checked as a chain: query tokens feed the file scorer,
 * and the extracted text feeds the step that cuts off an element name.
 */
#include "tools/desktop/desktop_helpers.h"

#include "tools/desktop/desktop_args.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

using platform::Key;
using platform::NamedKey;

TEST(FindFilesTokens, DropsShortPiecesAndStopWords) {
  EXPECT_EQ(find_files_query_tokens("find the budget file on my computer"), (std::vector<std::string>{"budget"}));
  EXPECT_EQ(find_files_query_tokens("quarterly report.pdf"), (std::vector<std::string>{"quarterly", "report", "pdf"}));
  // A query made up only of filler gives an empty list, not the original words.
  EXPECT_TRUE(find_files_query_tokens("my pc").empty());
}

TEST(ScoreFileLine, AddsNamePathAndProductPoints) {
  auto toks = find_files_query_tokens("main.rs");
  auto exact = score_file_line("/w", "src/main.rs", "main.rs", toks);
  ASSERT_TRUE(exact);
  // Only a lower bound, so the weights may grow; the product case below fixes its exact total of
  // 80.
  EXPECT_GE(exact->score, 200);
  auto product = score_file_line("/home/u/kestrune", "src/lib.rs", "lib", {"lib"});
  ASSERT_TRUE(product);
  EXPECT_EQ(product->score, 40 + 30 + 10);
  // A line that matches nothing gives no result at all, rather than a score of zero.
  EXPECT_FALSE(score_file_line("/w", "other.txt", "budget", {"budget"}));
  EXPECT_FALSE(score_file_line("/w", "   ", "x", {"x"}));
}

TEST(RankFileCandidates, SortsByScoreThenPathAndDropsRepeats) {
  // The two "/a" entries are not adjacent on input. Ordering by score, highest first, then by path
  // gives /c, /a, /a, /b, and dropping the repeat leaves three.
  std::vector<FileCandidate> c = {{"/b", 5}, {"/a", 5}, {"/c", 9}, {"/a", 5}};
  auto out = rank_file_candidates(c, 20);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].path, "/c");
  EXPECT_EQ(out[1].path, "/a");
  EXPECT_EQ(out[2].path, "/b");
}

TEST(KeyTokens, ArrayFirstThenKeyThenInputPhrase) {
  using J = nlohmann::ordered_json;
  // Empty and non-string entries are skipped without rejecting the whole array, and the rest are
  // trimmed.
  EXPECT_EQ(key_tokens(J{{"keys", {"Ctrl", "", 5, " L "}}}), (std::vector<std::string>{"Ctrl", "L"}));
  EXPECT_EQ(key_tokens(J{{"key", "Ctrl+Shift+T"}}), (std::vector<std::string>{"Ctrl", "Shift", "T"}));
  EXPECT_EQ(key_tokens(J{{"input", "Hotkey ctrl, l"}}), (std::vector<std::string>{"ctrl", "l"}));
  // Without the leading "Hotkey" word, a chord in free text yields no tokens.
  EXPECT_TRUE(key_tokens(J{{"input", "ctrl+l"}}).empty());
}

TEST(ParseKeyToken, MapsTheKeyTable) {
  // Letters are folded to lower case; named keys carry 0 as their character.
  EXPECT_EQ(parse_key_token("L"), (Key{std::nullopt, U'l'}));
  EXPECT_EQ(parse_key_token("Page_Down"), (Key{NamedKey::PageDown, 0}));
  EXPECT_EQ(parse_key_token(" command "), (Key{NamedKey::Meta, 0}));
  EXPECT_EQ(parse_key_token("F12"), (Key{NamedKey::F12, 0}));
  // One code point but two UTF-8 bytes, so the single-character check cannot count bytes.
  EXPECT_EQ(parse_key_token("é"), (Key{std::nullopt, U'é'}));
  EXPECT_FALSE(parse_key_token("Hyper"));
  EXPECT_FALSE(parse_key_token(""));
  auto bad = check_key_token("Hyper");
  ASSERT_TRUE(std::holds_alternative<ToolRuntimeError>(bad));
  EXPECT_EQ(std::get<ToolRuntimeError>(bad).message(), "Tool 'os_tool' failed: Unsupported key token 'Hyper'.");
}

TEST(PointerCoordinates, ReadsPairsAndRejectsValuesBeyond32Bits) {
  using J = nlohmann::ordered_json;
  struct Case {
    J args;
    std::optional<std::pair<int, int>> want;
  };
  // Both limits of a 32-bit int are accepted and one step past either is refused, in numbers and
  // strings alike. Narrowing before the range check would turn 4294967296 into 0 and let it
  // through.
  const Case cases[] = {
      {{{"x", 10}, {"y", "20"}}, std::pair{10, 20}},
      {{{"left", -5}, {"top", 6}}, std::pair{-5, 6}},
      {{{"coords", {5, 6}}}, std::pair{5, 6}},
      {{{"coords", {5}}}, std::nullopt},
      {{{"coords", {5.5, 6}}}, std::nullopt},
      {{{"x", 2147483648LL}, {"y", 1}}, std::nullopt},
      {{{"x", "-2147483649"}, {"y", 1}}, std::nullopt},
      {{{"coords", {1, 4294967296LL}}}, std::nullopt},
      {{{"x", 2147483647}, {"y", -2147483648LL}}, std::pair{2147483647, -2147483647 - 1}},
  };
  for (const auto& c : cases) {
    auto p = pointer_coordinates(c.args);
    // Must stay fatal and come first: it guarantees that want holds a value when it is
    // dereferenced below.
    ASSERT_EQ(p.has_value(), c.want.has_value()) << c.args.dump();
    if (p) {
      EXPECT_EQ(std::pair(p->x, p->y), *c.want) << c.args.dump();
    }
  }
}

TEST(ScrollDefaults, DirectionAndAxis) {
  using J = nlohmann::ordered_json;
  EXPECT_EQ(default_scroll_amount(std::nullopt, J{{"input", "scroll up a bit"}}), -3);
  // An explicit direction wins over the word "up" in the input phrase.
  EXPECT_EQ(default_scroll_amount(std::nullopt, J{{"direction", "Down"}, {"input", "up"}}), 3);
  EXPECT_EQ(default_scroll_amount(7, J::object()), 7);
  EXPECT_TRUE(is_horizontal_axis(default_scroll_axis("X")));
  EXPECT_FALSE(is_horizontal_axis(default_scroll_axis(std::nullopt)));
}

TEST(TextToType, ExplicitKeysThenInputPhrase) {
  using J = nlohmann::ordered_json;
  EXPECT_EQ(text_to_type(J{{"text", "  héllo  "}}), "héllo");
  EXPECT_EQ(text_to_type(J{{"input", "Type Hello World"}}), "Hello World");
  EXPECT_FALSE(text_to_type(J{{"input", "type   "}}));
  EXPECT_FALSE(text_to_type(J{{"input", "hello"}}));
}

TEST(TypeTextElement, PlainTypingStaysOnTheKeyboard) {
  using J = nlohmann::ordered_json;
  EXPECT_FALSE(type_text_names_element(J{{"input", "type hello"}}));
  // A bare "in" is not enough to name an element, whereas "in the search box" below is.
  EXPECT_FALSE(type_text_names_element(J{{"input", "type I am in love"}}));
  EXPECT_FALSE(type_text_names_element(J{{"text", "hi"}, {"app", "gedit"}}));
  EXPECT_TRUE(type_text_names_element(J{{"input", "type hello into the Message field"}}));
  EXPECT_TRUE(type_text_names_element(J{{"input", "type hello in the search box"}}));
  EXPECT_TRUE(type_text_names_element(J{{"text", "hi"}, {"name", "Message"}}));
  const J args{{"input", "type hello into the Message field"}};
  // Text taken from the phrase is "hello into the Message field", so the part from "into" onwards
  // is cut.
  EXPECT_EQ(text_before_element_marker(args, *text_to_type(args)), "hello");
  const J explicit_text{{"text", "a into b"}, {"name", "M"}};
  // Text given explicitly is kept whole, even when it contains "into" and a name is present.
  EXPECT_EQ(text_before_element_marker(explicit_text, "a into b"), "a into b");
}

TEST(ParseUiaAnswer, NonJsonIsAnEmptyObject) {
  EXPECT_EQ(parse_uia_answer("oops").dump(), "{}");
  EXPECT_EQ(parse_uia_answer(R"({"method":"value_pattern"})")["method"], "value_pattern");
}

TEST(DesktopArgs, Getters) {
  using namespace desktop_args;
  using J = nlohmann::ordered_json;
  EXPECT_EQ(arg_string(J{{"text", "   "}, {"value", " hi "}}, {"text", "value"}), "hi");
  // 2.5 is not a whole number, so the lookup moves on to the next key and parses its padded
  // string.
  EXPECT_EQ(arg_i64(J{{"ms", 2.5}, {"duration", " -40 "}}, {"ms", "duration"}), -40);
  EXPECT_EQ(request_text(J{{"input", {{"q", 1}}}}), R"({"q":1})");
  EXPECT_EQ(request_text(J{{"url", 5}, {"app", "notepad"}}), "notepad");
  // With no recognised key, the whole argument object is returned as JSON.
  EXPECT_EQ(request_text(J{{"x", 1}}), R"({"x":1})");
}

}  // namespace
}  // namespace kestrune::tools
