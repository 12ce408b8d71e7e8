// The layered code editor in headless Chromium with the real stylesheets and
// page scripts: the two layers keep every line in one place while scrolling,
// typing brings highlighted tokens, a hostile language stays a class name,
// and the "Add Tool" menu works by keyboard.
#include "screens/agents/agents.h"
#include "screens/workshop_parts/code_editor.h"
#include "ui/browser_host.h"
#include "ui/hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrune::screens {
namespace {

using ui::testing::BrowserHost;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself. The caller adds the closing semicolon.
#define REQUIRE_BROWSER(host) \
  if (!(host).ok()) GTEST_SKIP() << "Chromium unavailable: " << (host).skip_reason()

// Runs before mount in each test. What the tests measure, such as line heights, padding, the
// transparent text and the hidden menu, is read from computed styles, so it depends on these
// sheets being loaded.
void load_assets(BrowserHost& host) {
  const std::string dir = KESTRUNE_BUILT_ASSETS;
  host.command({{"cmd", "viewport"}, {"width", 1280}, {"height", 800}});
  host.command({{"cmd", "assets"},
                {"styles",
                 {dir + "/tailwind.css", dir + "/prism/prism-tomorrow.min.css",
                  dir + "/material-icons/material-icons.css", dir + "/main.css"}},
                {"scripts", {dir + "/prism/prism-bundle.min.js", dir + "/code-editor.js"}},
                {"fonts", {{{"family", "Material Icons"}, {"file", dir + "/material-icons/material-icons.woff2"}}}}});
}

struct EditorProps {
  std::string text;
  std::string language;
  bool operator==(const EditorProps&) const = default;
};

// Holds the text for CodeLayers the way a page would: the signal starts with props.text, and
// on_input writes what is typed back into the signal that CodeLayers was given. The language is
// passed on unchanged, so any cleaning of it happens below this component.
ui::Element Editor(const EditorProps& props) {
  auto text = ui::use_signal<std::string>(props.text);
  return ui::component(
      CodeLayers, CodeLayersProps{.text = text,
                                  .on_input = ui::Callback<void(std::string)>([text](std::string t) { text.set(t); }),
                                  .language = props.language,
                                  .style = CodeLayersStyle::kBox,
                                  .test_id = "ed",
                                  .box_class = "h-80",
                                  .placeholder = ""});
}

// Lines count from 1 and each ends in a line break, so 2 gives "value_1 = 1\nvalue_2 = 2\n". As
// every line names its own number, a test can tell from the text which line it has found. Zero
// gives an empty string.
std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return out;
}

TEST(CodeEditorBrowser, LayersStayAlignedWhileScrolling) {
  BrowserHost host;
  REQUIRE_BROWSER(host);
  load_assets(host);
  host.mount(ui::component(Editor, EditorProps{numbered_lines(1000), "python"}));
  host.run_until_idle();
  // Same metrics in both layers.
  const auto same = host.js(R"((() => {
    const t = document.querySelector('.code-editor-textarea'), p = t.nextElementSibling;
    const a = getComputedStyle(t), b = getComputedStyle(p);
    return ['fontFamily','fontSize','lineHeight','paddingTop','paddingLeft','tabSize','whiteSpace','top','left']
      .filter(k => a[k] !== b[k]).join(',') + '|' + p.tagName + '|' + a.color + '|' + b.pointerEvents;
  })())");
  // The part before the first bar lists the style properties that differ between the layers and
  // must be empty. The text area's own text is fully transparent, so the letters seen are those of
  // the PRE behind the caret, and the PRE takes no pointer events, so clicks reach the text area.
  EXPECT_EQ(same, "|PRE|rgba(0, 0, 0, 0)|none");
  // Line 500 at the top of the text area: where it is in both layers.
  host.js("document.querySelector('.code-editor-textarea').scrollTop = 499 * 20; 0");
  // Setting scrollTop fires its scroll event later, not within the assignment, so the second layer
  // may not have followed yet. Measuring without this wait could catch it at its old position.
  host.command({{"cmd", "settle"}});
  const auto where = host.js(R"((() => {
    const t = document.querySelector('.code-editor-textarea'), p = t.nextElementSibling;
    const lh = parseFloat(getComputedStyle(t).lineHeight), pad = parseFloat(getComputedStyle(t).paddingTop);
    const inArea = t.getBoundingClientRect().top + pad + 499 * lh - t.scrollTop;
    const code = p.querySelector('code');
    const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
    let seen = 0, node, at = null;
    while ((node = walker.nextNode()) && at === null) {
      for (let i = 0; i < node.data.length; ++i) {
        if (seen === 499) { at = [node, i]; break; }
        if (node.data[i] === '\n') ++seen;
      }
    }
    const r = document.createRange(); r.setStart(at[0], at[1]); r.setEnd(at[0], Math.min(at[1] + 1, at[0].data.length));
    const ppad = parseFloat(getComputedStyle(p).paddingTop);
    const inPre = p.getBoundingClientRect().top + ppad + 499 * lh - p.scrollTop;
    return JSON.stringify({area: inArea, pre: inPre, glyph: r.getBoundingClientRect().top, lh: lh,
                           scrolled: p.scrollTop, want: t.scrollTop,
                           line: at[0].data.slice(at[1], at[1] + 9)});
  })())");
  // The script returns a JSON string, so the result is unpacked as a string first and then parsed.
  const auto pos = nlohmann::json::parse(where.get<std::string>());
  EXPECT_EQ(pos["scrolled"], pos["want"]) << where;
  // Half a pixel is allowed for fractional layout, while the scroll offsets above must match
  // exactly.
  EXPECT_NEAR(pos["area"].get<double>(), pos["pre"].get<double>(), 0.5) << where;
  // The 500th line's text really sits in that line box.
  EXPECT_GE(pos["glyph"].get<double>(), pos["pre"].get<double>()) << where;
  // With the check before it, this puts the glyph in the range from the line's top up to, but not
  // including, the top of the next line. Equal scroll offsets alone would not show that the drawn
  // text has the same line heights as the text area.
  EXPECT_LT(pos["glyph"].get<double>(), pos["pre"].get<double>() + pos["lh"].get<double>()) << where;
  // The script cuts out nine characters, the exact length of "value_500".
  EXPECT_EQ(pos["line"], "value_500") << where;
  // Re-highlighting cost, recorded for the developer (not judged here).
  for (int n : {1000, 300}) {
    // Dumping the text as JSON gives a JavaScript string literal with its line breaks escaped. The
    // clock starts after the text is set, so only the highlighting is timed. This overwrites the
    // view's content behind the editor's back, so it has to come after the alignment checks.
    const auto ms =
        host.js("(() => { const c = document.querySelector('pre code'); c.textContent = " +
                nlohmann::json(numbered_lines(n)).dump() +
                "; const t0 = performance.now(); Prism.highlightElement(c); return performance.now() - t0; })()");
    ::testing::Test::RecordProperty("highlight_ms_" + std::to_string(n) + "_lines", std::to_string(ms.get<double>()));
    std::printf("highlight %d lines: %.1f ms\n", n, ms.get<double>());
  }
}

TEST(CodeEditorBrowser, TypingBringsTokensAndAHostileLanguageStaysAClass) {
  BrowserHost host;
  REQUIRE_BROWSER(host);
  load_assets(host);
  host.mount(ui::component(Editor, EditorProps{"", "x\" onmouseover=\"alert(1)"}));
  host.run_until_idle();
  // The quotes, the space, the equals sign and the parentheses are dropped and the letters and
  // digits stay. What is left is a single class name that cannot end the attribute or start a new
  // one.
  EXPECT_EQ(host.js("document.querySelector('pre').className"),
            "code-layer-view code-editor-highlight language-xonmouseoveralert1");
  host.focus(".code-editor-textarea");
  host.type("<img src=x onerror=alert(1)>");
  host.run_until_idle();
  host.command({{"cmd", "settle"}});
  // The typed markup must arrive in the view as text; an img element here would mean it had been
  // parsed as HTML.
  EXPECT_EQ(host.js("document.querySelectorAll('img').length"), 0);
  // The view holds the typed text plus a tail of two line breaks that the text area does not have.
  EXPECT_EQ(host.js("document.querySelector('pre code').textContent"), "<img src=x onerror=alert(1)>\n\n");
  EXPECT_TRUE(host.page_errors().empty());

  // A second host, because this half needs another language and starting text. If it cannot start,
  // the whole test is reported as skipped, although the first half has run.
  BrowserHost py;
  REQUIRE_BROWSER(py);
  load_assets(py);
  py.mount(ui::component(Editor, EditorProps{"x = 1\n", "python"}));
  py.run_until_idle();
  py.focus(".code-editor-textarea");
  py.type("def f(): return 'hi'");
  py.run_until_idle();
  py.command({{"cmd", "settle"}});
  EXPECT_GT(py.js("document.querySelectorAll('pre code .token').length").get<int>(), 0);
  // The starting text "x = 1" has no keyword, so the first keyword token must come from the typed
  // line. The && gives null when there is no such token, which fails the comparison instead of
  // raising a script error.
  EXPECT_EQ(py.js("document.querySelector('pre code .token.keyword') && "
                  "document.querySelector('pre code .token.keyword').textContent"),
            "def");
}

// Each edit, whatever its shape, leaves the view holding exactly the text
// area's text, and replaces only the blocks of lines it touched; after a
// pause the whole text is highlighted, tokens running across blocks included.
TEST(CodeEditorBrowser, AnEditReplacesTheBlocksItTouchesAndThePauseHighlightsTheWhole) {
  BrowserHost host;
  REQUIRE_BROWSER(host);
  load_assets(host);
  host.mount(ui::component(Editor, EditorProps{numbered_lines(300), "python"}));
  host.run_until_idle();
  host.command({{"cmd", "settle"}});
  // Marks the view's blocks, edits the text the way the page would see a key
  // or a paste, and reports what the view holds and how many blocks remain.
  host.js(R"(window.__edit = (change) => {
    const t = document.querySelector('.code-editor-textarea'), code = document.querySelector('pre code');
    const before = Array.from(code.children);
    before.forEach((c) => { c.__old = true; });
    t.value = change(t.value);
    t.dispatchEvent(new Event('input', {bubbles: true}));
    const after = Array.from(code.children);
    return JSON.stringify({
      same: code.textContent === t.value + code.getAttribute('data-tail'),
      loose: Array.from(code.childNodes).filter((n) => n.nodeType !== 1 || !n.classList.contains('code-chunk')).length,
      before: before.length, kept: after.filter((c) => c.__old).length, now: after.length});
  }; 0)");
  struct Edit {
    const char* name;
    // A JavaScript function from the old text to the new one, pasted as it stands into the call of
    // window.__edit.
    const char* change;
    int replaced_at_most;  // blocks of the text before the edit that are gone
  };
  // The edits build on each other: each starts from the text the one before left, and the last one
  // needs the empty editor made by "everything deleted". Pasting 500 lines may add many blocks but
  // still replaces just one, since only old blocks that are gone are counted. The limit of 1000
  // leaves the count open in practice, so those two edits mainly check the text.
  const Edit edits[] = {
      {"a key at the end", "v => v + 'x'", 1},
      {"a key on the first line", "v => 'y' + v", 1},
      {"a line broken in the middle", "v => v.slice(0, 3000) + '\\n' + v.slice(3000)", 1},
      {"lines joined across blocks", "v => v.slice(0, 500) + v.slice(700)", 3},
      {"500 lines pasted", "v => v.slice(0, 100) + 'z = 1\\n'.repeat(500) + v.slice(100)", 1},
      {"the last line break taken away", "v => v.replace(/\\n+$/, '')", 1},
      {"an empty line at the end", "v => v + '\\n\\n'", 1},
      {"everything deleted", "v => ''", 1000},
      {"typed into the empty editor", "v => 'def f():\\n    return 1'", 1000},
  };
  for (const auto& e : edits) {
    // The script measures right after dispatching the input event, so the view has to match before
    // the host handles anything or a pause passes.
    const auto r = nlohmann::json::parse(host.js(std::string("window.__edit(") + e.change + ")").get<std::string>());
    EXPECT_TRUE(r["same"].get<bool>()) << e.name << ": " << r;
    // Counts the direct children of the code element that are not code-chunk elements, such as
    // stray text nodes.
    EXPECT_EQ(r["loose"], 0) << e.name << ": " << r;
    // Old blocks are recognised by a mark on the DOM node itself, so a block rebuilt with the same
    // text counts as replaced. With 8 blocks before and 7 of them kept, 1 was replaced.
    EXPECT_LE(r["before"].get<int>() - r["kept"].get<int>(), e.replaced_at_most) << e.name << ": " << r;
    host.run_until_idle();
  }

  // Eight lines across a block boundary become one string by two keys at its
  // ends: after the pause every one of its lines is in a string token.
  std::string text = numbered_lines(36) + "first\n";
  for (int i = 0; i < 6; ++i) text += "inside " + std::to_string(i) + "\n";
  text += "last\n" + numbered_lines(20);
  host.js("window.__edit(() => " + nlohmann::json(text).dump() + ")");
  // Each of the words "first" and "last" occurs once in the text, so replace hits exactly the two
  // ends. This edit opens a triple-quoted string and the next one closes it, and neither touches
  // the lines between, whose colour changes all the same.
  host.js(R"(window.__edit((v) => v.replace('first', '"""first')))");
  host.js(R"(window.__edit((v) => v.replace('last', 'last"""')))");
  // Lets the pause after the last edit go by, since the whole text is highlighted only then.
  // Without it the lines between the quotes could still have their old tokens.
  host.js("new Promise((r) => setTimeout(() => r(0), 600))");
  host.command({{"cmd", "settle"}});
  // Looks in each block for text nodes containing "inside" and notes whether the nearest enclosing
  // token is a string.
  const auto in_string = host.js(R"((() => {
    const code = document.querySelector('pre code');
    const out = [];
    for (const chunk of code.children) {
      const walker = document.createTreeWalker(chunk, NodeFilter.SHOW_TEXT);
      for (let n; (n = walker.nextNode());) {
        if (!/inside/.test(n.data)) continue;
        const token = n.parentElement.closest('.token');
        out.push(!!token && /string/.test(token.className));
      }
    }
    return JSON.stringify({out, blocks: code.children.length,
                           same: code.textContent === document.querySelector('.code-editor-textarea').value + '\n\n'});
  })())");
  const auto s = nlohmann::json::parse(in_string.get<std::string>());
  // One entry is made per text node, not per line, so six entries also mean that each of the six
  // lines has a text node of its own.
  EXPECT_EQ(s["out"], nlohmann::json::parse("[true,true,true,true,true,true]")) << s;
  // With a single block, no token would cross a block boundary and the check above would prove
  // nothing about that.
  EXPECT_GT(s["blocks"].get<int>(), 1) << s;
  EXPECT_TRUE(s["same"].get<bool>()) << s;
  EXPECT_TRUE(host.page_errors().empty());
}

TEST(CodeEditorBrowser, TheAddToolMenuWorksByKeyboard) {
  BrowserHost host;
  REQUIRE_BROWSER(host);
  load_assets(host);
  // Shared with the callback, which holds its own reference, so the test can read the same list
  // after the component has run it.
  auto added = std::make_shared<std::vector<int64_t>>();
  backend::ToolRecord a, b;
  a.id = 11;
  a.name = "web_search";
  b.id = 12;
  b.name = "stealth_search";
  host.mount(
      ui::component(agents::AgentToolChips,
                    agents::ToolChipsProps{{},
                                           {a, b},
                                           ui::Callback<void(int64_t)>([added](int64_t id) { added->push_back(id); }),
                                           ui::Callback<void(int64_t)>([](int64_t) {})}));
  host.run_until_idle();
  // Asks for the computed display value, so it also sees a menu that is shown or hidden by the
  // stylesheet alone. It is evaluated once before and once after the focus moves.
  const char* visible = "getComputedStyle(document.querySelector('[data-testid=agent-tool-menu]')).display";
  EXPECT_EQ(host.js(visible), "none");
  host.focus("[data-testid=agent-tool-add]");
  EXPECT_EQ(host.js(visible), "block");
  // The first Tab goes from the button to the first entry and the second Tab to the second, so
  // Enter picks id 12. The menu has to stay displayed while the focus moves inside it, as elements
  // under display: none cannot be focused.
  host.press("Tab");
  host.press("Tab");
  host.press("Enter");
  host.run_until_idle();
  // Comparing the whole list also shows that the callback ran exactly once.
  EXPECT_EQ(*added, (std::vector<int64_t>{12}));
}

}  // namespace
}  // namespace kestrune::screens
