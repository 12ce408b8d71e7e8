/*
 * Checks the helpers that turn data into what the page shows: JSON string literals, icons, labels,
 * selections, version names and model options. Most tests are tables, with one loop that runs each
 * case and prints something to identify it on failure. Returned values and elements are inspected
 * directly, while scripts and option lists are read back through a mounted TestHost.
 */
#include "ui/display_helpers.h"

#include "ui/hooks.h"
#include "ui/patch.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

namespace kestrune::ui {
namespace {

TEST(JsonText, EscapesWhatThePageMustNotReadAsMarkupOrScript) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Angle brackets and ampersands become unicode escapes, as do U+2028 and U+2029, which are E2 80
  // A8 and E2 80 A9 in UTF-8. The euro sign shares just the E2 byte, and the case's last two bytes
  // are a cut-off E2 80, so looking for a third byte must stop at the end of the string.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\r\t", R"("line\nnext\r\t")"},
      {"<img src=x>&", R"("\u003cimg src=x\u003e\u0026")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      {"\xe2\x82\xac"
       " and \xe2\x80",
       "\"\xe2\x82\xac"
       " and \xe2\x80\""},  // other E2 sequences stay
      {std::string(100000, 'Q') + "\"", "\"" + std::string(100000, 'Q') + "\\\"\""},
  };
  for (const auto& c : cases) {
    // Starts non-empty so that a helper which overwrote the string instead of appending to it
    // would fail.
    std::string out = "[";
    append_json_string(out, c.in);
    // The message is cut to 40 bytes because the last input is over 100000 long.
    EXPECT_EQ(out, "[" + c.want) << c.in.substr(0, 40);
  }
}

TEST(MaterialIcon, SizeAndColourAreOptional) {
  struct Case {
    Element icon;
    const char* want_style;  // nullptr: no style attribute
  };
  Case cases[] = {
      {material_icon("close"), nullptr},
      {material_icon("download", 18), "font-size: 18px"},
      {material_icon("check_circle", 18, IconColor{"#22c55e"}), "font-size: 18px; color: #22c55e"},
      {material_icon("image", std::nullopt, IconColor{"var(--color-brand-blue)"}), "color: var(--color-brand-blue)"},
      {material_icon("deployed_code", std::nullopt), nullptr},
  };
  for (auto& c : cases) {
    const Node& n = *c.icon.node();
    const Attr* style = n.find_attr("style");
    if (c.want_style) {
      // Has to stop the test here, as the next line dereferences the pointer.
      ASSERT_NE(style, nullptr) << text_content(n);
      EXPECT_EQ(style->value(), c.want_style);
    } else {
      EXPECT_EQ(style, nullptr) << text_content(n);
    }
    const std::string klass(n.find_attr("class")->value());
    // The icon name alone picks the font class: deployed_code is the one name in the table that
    // needs the outlined set.
    EXPECT_EQ(klass, text_content(n) == "deployed_code" ? "material-symbols-outlined" : "material-icons");
  }
}

TEST(HumanizeLabel, TitleCasesEachPieceAndDropsEmptyOnes) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Only the first character of a piece changes, so "IN_PROGRESS" keeps its capitals and "2nd"
  // stays as it is. Upper-casing works on whole UTF-8 characters and may yield more than one
  // letter: a leading sharp s becomes "SS".
  const Case cases[] = {
      {"in_progress", "In Progress"},
      {"run_completed", "Run Completed"},
      {"handoff_created", "Handoff Created"},
      {"", ""},
      {"_done_", "Done"},
      {"a__b", "A B"},
      {"IN_PROGRESS", "IN PROGRESS"},
      {"blocked", "Blocked"},
      {"2nd_try", "2nd Try"},
      {"\xc3\x9f"
       "e",
       "SSe"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"},
      {"_", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(humanize_label(c.in), c.want) << c.in;

  // The iterator skips empty pieces at the start and end, and once exhausted it keeps returning
  // nullopt.
  TitleCaseStatusChars words("__a_bc_");
  EXPECT_EQ(words.next(), "A");
  EXPECT_EQ(words.next(), "Bc");
  EXPECT_EQ(words.next(), std::nullopt);
  EXPECT_EQ(words.next(), std::nullopt);
}

TEST(KeepValidSelection, FollowsTheListAndSettles) {
  auto id = [](int x) { return x; };
  constexpr int kLeave = -1, kClear = 0;
  struct Case {
    std::vector<int> list;
    int selected;  // 0: none
    int want;      // kLeave, kClear or the id to select
  };
  // A selection missing from the list falls back to the first entry, so 9 in {5, 6} gives 5; with
  // an empty list it is cleared. A valid selection, or none with an empty list, asks for no
  // change, which lets repeated calls settle.
  const Case cases[] = {
      {{}, 0, kLeave}, {{}, 3, kClear}, {{5}, 0, 5}, {{5, 6}, 6, kLeave}, {{5, 6}, 9, 5},
  };
  for (const auto& c : cases) {
    std::optional<int> selected;
    if (c.selected) selected = c.selected;
    auto got = keep_valid_selection(c.list, selected, id);
    // The result is a nested optional: outer empty means leave the selection alone, inner empty
    // means clear it, otherwise it holds the id to select. Zero can stand for clear because no
    // list here contains it.
    int code = !got ? kLeave : !*got ? kClear : **got;
    EXPECT_EQ(code, c.want) << "selected " << c.selected;
  }
}

struct CopyProps {
  std::string text;
  bool operator==(const CopyProps&) const = default;
};
Element CopyButton(const CopyProps& p) {
  return button(test_id("copy"), on_click(on_copy_text(p.text)), on_mousedown([](Event&) { rehighlight_code(); }));
}

TEST(DisplayHelpers, CopyAndRehighlightGoToThePageAsScripts) {
  TestHost host;
  // Quotes, a newline and a closing script tag in one text, each of which would break a script
  // built by plain concatenation.
  host.mount(component(CopyButton, CopyProps{"it's \"quoted\"\n</script>"}));
  host.find_by_test_id("copy").click();
  host.find_by_test_id("copy").mousedown();
  ASSERT_EQ(host.scripts().size(), 2u);
  // The text travels as a JSON literal; nothing of it is spliced in as code.
  EXPECT_EQ(host.scripts()[0], "navigator.clipboard.writeText(\"it's \\\"quoted\\\"\\n\\u003c/script\\u003e\")");
  EXPECT_EQ(host.scripts()[1], "setTimeout(() => { if (window.Prism) { Prism.highlightAll(); } }, 10);");
}

TEST(VersionLabel, NumbersGetTheirVTagsStayAsTheyAre) {
  struct Case {
    const char* version;
    const char* want;
  };
  // An empty version still gets the prefix, while names that start with a letter are left alone.
  const Case cases[] = {
      {"1.0.0", "v1.0.0"}, {"2.0", "v2.0"}, {"", "v"}, {"snapshot-20261227082600", "snapshot-20261227082600"},
      {"Beta", "Beta"},
  };
  for (const auto& c : cases) EXPECT_EQ(version_label(c.version), c.want) << c.version;
}

TEST(ModelOptions, TheStoredNameIsAlwaysTheShownOne) {
  struct Case {
    std::vector<std::string> installed;
    std::string stored;
    std::string want;  // option texts joined by '|', the selected one in brackets
  };
  // A stored name missing from a non-empty list is put first, marked and selected, so the select
  // never shows a model that isn't stored.
  const Case cases[] = {
      {{"llama3:latest", "phi3:mini"}, "phi3:mini", "llama3:latest|[phi3:mini]"},
      {{"llama3:latest", "qwen2.5:7b-instruct"},
       "phi3:mini",
       "[phi3:mini (not installed)]|llama3:latest|qwen2.5:7b-instruct"},
      {{"llama3:latest"}, "", "[(not installed)]|llama3:latest"},             // stored empty: still not the first model
      {{}, "phi3:mini", "[phi3:mini]"},                                       // list not loaded yet: nothing to mark
      {{"phi3:mini"}, "phi3:Mini", "[phi3:Mini (not installed)]|phi3:mini"},  // names match byte for byte
  };
  for (const auto& c : cases) {
    TestHost host;
    host.mount(select(test_id("pick"), model_options(c.installed, c.stored)));
    std::string got;
    for (const auto& o : host.find_all_by_tag("option")) {
      if (!got.empty()) got += '|';
      // Brackets make both the selection and the order visible in one string, so a second selected
      // option would fail too.
      got += o.prop("selected") == "true" ? "[" + o.text() + "]" : o.text();
    }
    EXPECT_EQ(got, c.want) << "stored: '" << c.stored << "'";
  }
}

}  // namespace
}  // namespace kestrune::ui
