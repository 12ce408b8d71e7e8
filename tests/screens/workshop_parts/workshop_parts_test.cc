// The pure parts the workshops share: number reading under both policies,
// the text measures, the card filter and the editors' readouts.
#include "screens/workshop_parts/code_editor.h"
#include "screens/workshop_parts/number_parse.h"
#include "screens/workshop_parts/preamble_editor.h"
#include "screens/workshop_parts/save_queue.h"
#include "screens/workshop_parts/text_measures.h"

#include "ui/hooks.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

namespace kestrune::screens {
namespace {

// Both readers get the same text and differ only in how they report a refusal. "2147483648" is one
// above the largest int32_t, so it is refused rather than clamped: parse_signed_i32 gives no value
// and parse_i32_or_zero gives 0. A caller of the second cannot tell "0" from bad input.
TEST(NumberParse, SignAndDigitsOnlyUnderBothPolicies) {
  struct Case {
    const char* text;
    std::optional<int32_t> read;  // the hero card keeps its value when absent
    int32_t or_zero;              // the modal's value
  };
  // One leading sign is accepted, and at least one digit must follow it. Blanks are not trimmed on
  // either side, so " 5" and "5 " are refused as a whole.
  const Case cases[] = {
      {"12", 12, 12},
      {"+7", 7, 7},
      {"-3", -3, -3},
      {"12a", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"-", std::nullopt, 0},
      {"+", std::nullopt, 0},
      {" 5", std::nullopt, 0},
      {"5 ", std::nullopt, 0},
      {"1.5", std::nullopt, 0},
      {"+-1", std::nullopt, 0},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483648", std::nullopt, 0},
      {"99999999999", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_signed_i32(c.text), c.read) << "'" << c.text << "'";
    EXPECT_EQ(parse_i32_or_zero(c.text), c.or_zero) << "'" << c.text << "'";
  }
}

// "0" and "-4" are readable numbers but not ids, so they give no choice, just like "x".
// 1234567890123456789 lies above 2^53, where a double no longer holds every integer; it must come
// back digit for digit.
TEST(NumberParse, AgentChoiceKeepsOnlyIdsAboveZero) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {{"0", std::nullopt},
                        {"-4", std::nullopt},
                        {"x", std::nullopt},
                        {"", std::nullopt},
                        {"42", 42},
                        {"+42", 42},
                        {"9223372036854775807", INT64_MAX},
                        {"9223372036854775808", std::nullopt},
                        {"1234567890123456789", 1234567890123456789}};
  for (const auto& c : cases) EXPECT_EQ(parse_agent_choice(c.text), c.want) << "'" << c.text << "'";
  // The 64-bit reader itself takes negatives down to the minimum, so the above-zero rule is
  // parse_agent_choice's own.
  EXPECT_EQ(parse_signed_i64("-9223372036854775808"), INT64_MIN);
}

// A newline ends a line and does not open another: "word\n" is 1 line, while "a\n\nb" is 3 because
// the empty middle line counts. Words are runs between white space, so "{" and "{}" count as words
// too.
TEST(TextMeasures, LinesWordsAndDecisionLines) {
  struct Case {
    const char* text;
    size_t lines, words, decisions;
  };
  // A decision line starts, after its indent, with a keyword and a blank. The five-line case
  // counts if, for, while, match and fn, which gives 5. In the six-line case "if(x)", "for" before
  // a tab, "format", "# if", "iffy" and "while(true)" all miss that form, which gives 0. "    if "
  // still counts, so the trailing blank must not be trimmed before the test.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"\n", 1, 0, 0},
      {"word\n", 1, 1, 0},
      {"a\n\nb", 3, 2, 0},
      {"a\r\nb\r\n", 2, 2, 0},
      {"tab\tand\u00a0nbsp\u3000ideo", 1, 4, 0},  // Unicode white space separates words
      {"if x:\n  for y in z:\n\twhile 1:\nmatch v {\nfn f() {}", 5, 14, 5},
      {"if(x)\nfor\tx\nformat y\n# if x\niffy x\nwhile(true)", 6, 11, 0},
      {"    if \n", 1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_count(c.text), c.lines) << "'" << c.text << "'";
    EXPECT_EQ(word_count(c.text), c.words) << "'" << c.text << "'";
    EXPECT_EQ(decision_line_count(c.text), c.decisions) << "'" << c.text << "'";
  }
}

TEST(TextMeasures, CardFilterFoldsBothSidesAndTakesTheQueryAsTyped) {
  // A card without a description must be passed over in the search, not treated as a match or an
  // error; the case with an empty string keeps the two states apart.
  const std::optional<std::string> none;
  struct Case {
    const char* query;
    const char* name;
    const char* domain;
    std::optional<std::string> description;
    bool want;
  };
  const Case cases[] = {
      {"", "x", "y", none, true},
      {"web", "Scout", "WEB", none, true},
      {"ÉLAN", "élan vital", "d", none, true},
      {"straße", "STRASSE", "d", none, false},  // lower-casing, not case folding: "ss" stays "ss"
      {"scout ", "Scout", "web", none, false},  // trailing blank
      {"reports", "a", "b", std::string("Writes REPORTS"), true},
      {"", "a", "b", std::string(""), true},
      {"x", "a", "b", none, false},
  };
  for (const auto& c : cases) {
    // The query arrives already folded, while name, domain and description go in as stored and are
    // folded inside. "web" finds the domain "WEB" only through that inner fold, and "ÉLAN" finds
    // "élan vital" only through the fold done here.
    EXPECT_EQ(card_filter_matches(fold_case(c.query), c.name, c.domain, c.description), c.want) << c.query;
  }
}

// "é🙂\n" is 2 + 4 + 1 = 7 bytes in UTF-8 but reads as 3 chars, because each code point counts once
// and the newline is one of them. The line figure follows the same rule as line_count: a trailing
// newline adds no line.
TEST(TextMeasures, PreambleReadoutCountsCodePoints) {
  EXPECT_EQ(preamble_readout(""), "0 chars · 0 lines");
  EXPECT_EQ(preamble_readout("é🙂\n"), "3 chars · 1 lines");
  EXPECT_EQ(preamble_readout("a\nb"), "3 chars · 2 lines");
}

TEST(CodeEditor, TypingLeavesTheViewToThePageAndAnOutsideChangeReplacesIt) {
  // The script tests for the page's function before calling it, so it does nothing on a page where
  // that function is not defined.
  EXPECT_EQ(highlight_script("code-view-7"), "window.kestruneHighlight && window.kestruneHighlight(\"code-view-7\");");
  ui::TestHost host;
  ui::Signal<std::string> text("x = 1");
  std::vector<std::string> edits;
  // The handler writes each edit back into the signal the editor reads, as an owner of the text
  // would. The editor therefore sees its own typing return as a change of text and has to tell it
  // from an outside change.
  ui::Callback<void(std::string)> on_edit([&](std::string t) {
    edits.push_back(t);
    text.set(t);
  });
  host.mount(ui::component(CodeEditor, CodeEditorProps{text, on_edit, "supervisor_5.py", "Python", "python", "", {}}));
  EXPECT_EQ(host.find_by_test_id("code-editor-lines").text(), "1 lines");
  EXPECT_FALSE(host.find_by_test_id("code-editor-test"));  // no test panel given: no Test button
  ASSERT_EQ(host.scripts().size(), 1u);                    // the first highlight
  EXPECT_NE(host.scripts().back().find("code-view-"), std::string::npos);
  // The view holds one newline more than the text. The comparisons further down add the same "\n".
  EXPECT_EQ(host.find_by_test_id("code-editor-code").text(), "x = 1\n");

  // A key costs no script and no copy of the text for the view: the page's
  // code-editor script keeps the view in step.
  const std::string typed = "<img src=x onerror=alert(1)>\n" + std::string(20000, 'a');
  // Remembering the batch count here limits the later search to what was sent because of the
  // typing; the mount legitimately sends text.
  const size_t batches = host.batches().size();
  host.find_by_test_id("code-editor-input").input(typed);
  host.run_until_idle();
  EXPECT_EQ(edits, std::vector<std::string>{typed});
  EXPECT_EQ(host.find_by_test_id("code-editor-lines").text(), "2 lines");
  // Still the one script from the mount, although the text changed and the line count was updated.
  EXPECT_EQ(host.scripts().size(), 1u);
  for (size_t i = batches; i < host.batches().size(); ++i) {
    // The search is for the run of 20000 letters, not for all of typed: the markup and the newline
    // in it might be escaped in a batch, and a search for the raw text would then miss a copy.
    EXPECT_EQ(host.batches()[i].find(std::string(20000, 'a')), std::string::npos) << "the typed text came back";
  }

  // Text from elsewhere (a rollback, another row) replaces the view, also
  // when it equals what the view was given before, and is highlighted.
  for (const std::string outside : {"y = 2", "x = 1"}) {
    // The second round sets "x = 1", the text of the first mount. An editor that compared only
    // with its initial text would skip this write and leave "y = 2" on the screen.
    text.set(outside);
    host.run_until_idle();
    EXPECT_EQ(host.find_by_test_id("code-editor-code").text(), outside + "\n");
    // The input needs the new value as well as the view, since the two layers must show the same
    // text.
    EXPECT_EQ(host.find_by_test_id("code-editor-input").prop("value"), outside);
  }
  // One highlight from the mount plus one for each of the two outside changes; typing added none.
  EXPECT_EQ(host.scripts().size(), 3u);
  EXPECT_TRUE(host.find_all_by_tag("img").empty());  // text, never markup
}

// The language name ends up in a class attribute, so it is reduced before use: letters are
// lowered, and quotes, blanks, "=" and parentheses are dropped. Where nothing remains, as for ""
// and "<>", the class is language-none rather than a bare "language-".
TEST(CodeEditor, BothFamiliesTakeTheSafeLanguageClassAndTheirOwnClassNames) {
  EXPECT_EQ(highlight_language_class("Python"), "language-python");
  EXPECT_EQ(highlight_language_class("x\" onload=\"alert(1)"), "language-xonloadalert1");
  EXPECT_EQ(highlight_language_class(""), "language-none");
  EXPECT_EQ(highlight_language_class("<>"), "language-none");
  struct Case {
    CodeLayersStyle style;
    const char* input_class;
    const char* view_class;
    // What the view appends to the text: one newline for kCard, two for kBox.
    const char* tail;
    // Whether the pre element comes before the textarea in the markup.
    bool view_first;
  };
  const Case cases[] = {
      {CodeLayersStyle::kCard, "prism-textarea", "prism-mirror", "\n", true},
      {CodeLayersStyle::kBox, "code-editor-textarea", "code-editor-highlight", "\n\n", false},
  };
  for (const auto& c : cases) {
    ui::TestHost host;
    ui::Signal<std::string> text("a");
    // The quote inside the language name runs the reduction through the component itself:
    // "Py\"thon" must reach both the pre and the code element as language-python.
    host.mount(ui::component(CodeLayers, CodeLayersProps{.text = text,
                                                         .on_input = {},
                                                         .language = "Py\"thon",
                                                         .style = c.style,
                                                         .test_id = "ed",
                                                         .box_class = "",
                                                         .placeholder = ""}));
    auto input = host.find_by_test_id("ed-input");
    auto code = host.find_by_test_id("ed-code");
    const auto views = host.find_all_by_tag("pre");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(input.has_class(c.input_class)) << c.input_class;
    // Each layer carries two class names, one of its own style and one shared by both styles, so a
    // rule or script bound to the shared name works for either.
    EXPECT_TRUE(input.has_class("code-layer-input")) << c.input_class;
    EXPECT_TRUE(views[0].has_class(c.view_class)) << c.view_class;
    EXPECT_TRUE(views[0].has_class("code-layer-view")) << c.view_class;
    EXPECT_TRUE(views[0].has_class("language-python")) << c.view_class;
    EXPECT_TRUE(code.has_class("language-python")) << c.view_class;
    EXPECT_EQ(code.text(), std::string("a") + c.tail) << c.view_class;
    // The tail is published as an attribute as well, and must be exactly what the view's text ends
    // with; changing one without the other breaks the agreement.
    EXPECT_EQ(code.attr("data-tail"), c.tail) << c.view_class;
    const std::string html = host.html();
    // Comparing the offsets of the two opening tags gives their order in the document.
    EXPECT_EQ(html.find("<pre") < html.find("<textarea"), c.view_first) << c.view_class;
  }
}

// The value is taken by copy because a coroutine's parameters live in its frame, whereas a
// reference could dangle by the time it runs. It never waits, so the order of the log is the order
// in which the writes were started.
ui::Task<void> record_write(std::vector<std::string>* log, std::string value) {
  log->push_back(std::move(value));
  co_return;
}

// A new edit of a row replaces that row's waiting one: "a" then "ab" on row 1 writes only "ab",
// while "x" on row 2 is kept apart and written too. The clock is moved by hand, so both sides of
// the pause can be checked to the millisecond.
TEST(TypingSaves, WritesOnlyEachRowsNewestEditOnceTypingPausesOrAtOnceWhenFlushed) {
  ui::TestHost host;
  std::vector<std::string> log;
  TypingSaves saves;
  // The write runs long after this call has returned, so value is captured by copy; log is
  // captured by reference and outlives every write.
  auto edit = [&](int64_t row, std::string value) {
    saves.edit(row, [&log, value] { return record_write(&log, value); });
  };
  edit(1, "a");
  edit(1, "ab");
  edit(2, "x");
  host.run_until_idle();
  // One millisecond short of the pause nothing may be written yet, and the row must report itself
  // as pending.
  host.advance(kTypingPause - std::chrono::milliseconds(1));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(saves.pending(1));
  host.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"ab", "x"}));
  EXPECT_FALSE(saves.pending(1));

  // A flush (the field lost the focus) writes at once; its timer then finds nothing.
  edit(1, "abc");
  saves.flush();
  host.run_until_idle();
  EXPECT_EQ(log.back(), "abc");
  host.advance(kTypingPause);
  // "ab", "x" and "abc" make 3. A fourth entry would mean that the timer left over from the
  // flushed edit had written again.
  EXPECT_EQ(log.size(), 3u);

  // A write that must not be replaced (a code save) stays behind a typed one.
  edit(3, "typed");
  saves.flush();
  // The final false marks the save as not replaceable. It goes straight into the queue that the
  // typed edits also end up in, which is what keeps all writes of row 3 in one order.
  saves.queue().submit(
      3, [&log] { return record_write(&log, "code save"); }, false);
  edit(3, "typed again");
  host.advance(kTypingPause);
  // Only the tail is compared, as the log still holds the three earlier writes.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"typed", "code save", "typed again"}));
}

// Waits before it logs, which keeps the row busy long enough for other saves to gather behind it.
ui::Task<void> slow_write(std::vector<std::string>* log, std::string value) {
  co_await ui::sleep_for(std::chrono::milliseconds(50));
  log->push_back(std::move(value));
}

// The flag that matters is that of the save already waiting, not that of the newcomer. With
// "publish", "field a" and "field b" behind the first write, "field b" finds "field a" replaceable
// and takes its place, while "publish" stays: first, publish, field b.
TEST(SaveQueue, AWaitingCodeSaveOrPublishIsNeverReplacedByALaterFieldSave) {
  struct Submit {
    const char* value;
    bool replaceable;  // a plain field save
  };
  struct Case {
    std::vector<Submit> behind_the_first;  // submitted while the first write is in flight
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {{{"code", false}, {"field", true}}, {"first", "code", "field"}},
      {{{"publish", false}, {"field a", true}, {"field b", true}}, {"first", "publish", "field b"}},
      {{{"code", false}, {"publish", false}, {"field", true}}, {"first", "code", "publish", "field"}},
      // A waiting field save is what a later save replaces: a code save carries the fields.
      {{{"field", true}, {"code", false}}, {"first", "code"}},
      {{{"field a", true}, {"field b", true}}, {"first", "field b"}},
  };
  for (const auto& c : cases) {
    ui::TestHost host;
    std::vector<std::string> log;
    SaveQueue queue;
    queue.submit(
        7, [&log] { return slow_write(&log, "first"); }, false);
    // This starts the first write but does not move the clock past its 50 ms. The empty log proves
    // that it is still in flight, without which nothing submitted below would have to wait.
    host.run_until_idle();
    ASSERT_TRUE(log.empty());
    for (const auto& s : c.behind_the_first) {
      // The text is copied into the closure, which the queue may keep until the writes ahead of it
      // are done.
      queue.submit(
          7, [&log, value = std::string(s.value)] { return record_write(&log, value); }, s.replaceable);
    }
    host.advance(std::chrono::seconds(1));
    EXPECT_EQ(log, c.written) << c.behind_the_first.size() << " behind, first " << c.behind_the_first[0].value;
    // Once the last write is back the row must be released, or it would look busy for good.
    EXPECT_FALSE(queue.busy(7));
  }
}

// The editor stores what is typed in the signal, and that change must not travel back to the page
// as a new value for the field. A value set by the host, in contrast, has to be sent.
TEST(PreambleEditor, TypedTextIsNotSentBackToThePage) {
  ui::TestHost host;
  ui::Signal<std::string> text("");
  host.mount(ui::component(PreambleEditor, PreambleEditorProps{text, {}}));
  const std::string typed(40000, 'a');
  const size_t before = host.batches().size();
  host.find_by_test_id("preamble-input").input(typed);
  EXPECT_EQ(text.peek(), typed);
  EXPECT_EQ(host.find_by_test_id("preamble-readout").text(), "40000 chars · 1 lines");
  // The text is one repeated letter with nothing to escape, so here the whole of it can be
  // searched for.
  for (size_t i = before; i < host.batches().size(); ++i) {
    EXPECT_EQ(host.batches()[i].find(typed), std::string::npos) << "the page's own text came back in batch " << i;
  }
  text.set("reset by the host");  // a value the page did not report is written
  host.run_until_idle();
  EXPECT_NE(host.batches().back().find("reset by the host"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::screens
