// Hostile markup shows as text or as sanitized markup; nothing can run.
#include "ui/sanitize.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::ui {
namespace {

// Markers of anything that could run script or fetch from outside.
void expect_inert(const std::string& html, const std::string& what) {
  // The copy is lower-cased so that a marker is found in mixed case too, while a failure still
  // prints the original output.
  std::string l = html;
  for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Each lower-case marker is sought as a plain substring, in text as well as in tags, so a case
  // whose harmless text holds a word such as onclick would fail too.
  for (const char* bad :
       {"<script", "onerror", "onload", "onclick", "javascript:", "<iframe", "<object", "<embed", "<style",
        "foreignobject", "<animate", "<set", "http://evil", "https://evil.example/x.png", "srcdoc", "<meta", "<base"}) {
    EXPECT_EQ(l.find(bad), std::string::npos) << what << " kept '" << bad << "': " << html;
  }
}

struct HostileCase {
  const char* name;
  const char* input;
  const char* must_contain;  // what survives as text or markup
};

// Each row goes through sanitize_html. Row 10, the chart, is also read by its index for
// sanitize_svg, so a row inserted before it would shift that check to another input.
const HostileCase kHostile[] = {
    {"script", "<script>window.__pwned=1</script>hello", "hello"},
    {"img onerror", "<img src=x onerror=\"window.__pwned=1\">", ""},
    {"remote image", "<img src=\"https://evil.example/x.png\" alt=\"a chart\">", "a chart"},
    {"svg onload", "<svg onload=\"window.__pwned=1\"><rect width=\"5\" height=\"5\"/></svg>", "<rect"},
    {"javascript link", "<a href=\"javascript:window.__pwned=1\">click</a>", "click"},
    {"mixed-case scheme", "<a href=\"JaVaScRiPt:window.__pwned=1\">x</a>", "x"},
    {"entity scheme", "<a href=\"jav&#x09;ascript:window.__pwned=1\">y</a>", "y"},
    {"iframe", "<iframe src=\"javascript:window.__pwned=1\"></iframe>ok", "ok"},
    {"style url", "<div style=\"background:url(http://evil/x)\">s</div>", "s"},
    {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=http://evil\">m", "m"},
    {"model-typed svg chart",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\" onclick=\"window.__pwned=1\">"
     "<script>window.__pwned=1</script><style>*{background:url(http://evil/x)}</style>"
     "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#fff\"/></linearGradient></defs>"
     "<rect x=\"1\" y=\"2\" width=\"30\" height=\"40\" fill=\"url(#g)\"/>"
     "<a href=\"javascript:window.__pwned=1\"><text x=\"5\" y=\"10\">Sales</text></a>"
     "<animate attributeName=\"href\" to=\"javascript:window.__pwned=1\"/>"
     "<foreignObject><img src=x onerror=\"window.__pwned=1\"></foreignObject>"
     "<use href=\"http://evil/sprite.svg#a\"/><image href=\"http://evil/x.png\"/></svg>",
     "viewBox=\"0 0 100 50\""},
    {"text that looks like markup", "1 < 2 && 3 > 2", "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
};

TEST(Sanitizer, HostileMarkupNeverKeepsAnythingThatRuns) {
  for (const auto& c : kHostile) {
    std::string out = sanitize_html(c.input).html();
    expect_inert(out, c.name);
    // Inertness alone would pass on an output that lost all its content, so each row also names
    // what has to be found in it. The last row shows escaping: a bare less-than sign followed by a
    // space is text, not a tag, and comes out as an entity.
    EXPECT_NE(out.find(c.must_contain), std::string::npos) << c.name << ": " << out;
  }
  // The chart keeps its drawing, with the gradient reference and canonical SVG names.
  std::string chart = sanitize_svg(kHostile[10].input).html();
  EXPECT_NE(chart.find("<linearGradient id=\"g\">"), std::string::npos) << chart;
  // The fill points at the gradient by its id in the same document, so both have to survive
  // together, while the url() in the style element names a remote host and must go.
  EXPECT_NE(chart.find("fill=\"url(#g)\""), std::string::npos) << chart;
  EXPECT_NE(chart.find("<text x=\"5\" y=\"10\">Sales</text>"), std::string::npos) << chart;
}

TEST(Sanitizer, KeepsOrdinaryMarkupAndForcesSafeLinks) {
  EXPECT_EQ(sanitize_html("<p class=\"x\">Hi <strong>there</strong><br></p>").html(),
            "<p class=\"x\">Hi <strong>there</strong><br></p>");
  // The whole string is compared, so attribute order counts. The requested _self gives way to
  // _blank, and noopener keeps the opened page from reaching back through window.opener. The bare
  // ampersand in the query is escaped on output.
  EXPECT_EQ(sanitize_html("<a href=\"https://example.org/a?b=1&c=2\" target=\"_self\">e</a>").html(),
            "<a href=\"https://example.org/a?b=1&amp;c=2\" target=\"_blank\" rel=\"noopener noreferrer\">e</a>");
  EXPECT_EQ(sanitize_html("<blink>old</blink>").html(), "old");  // unknown: unwrapped
  EXPECT_EQ(sanitize_svg("<p>outside</p><svg><circle r=\"2\"/></svg>").html(), "<svg><circle r=\"2\"></circle></svg>");
}

// The element stays; every event-handler attribute on it goes, whatever its
// case or quoting.
TEST(Sanitizer, DropsEveryOnAttributeOfAKeptElement) {
  struct Case {
    const char* input;
    const char* output;
  };
  // In the third row tabindex goes as well, though it is no event handler. HTML parsing ignores a
  // td tag outside a table and leaves its text, so the last row supplies a table to keep the cell;
  // the parser adds the tbody.
  const Case cases[] = {
      {"<p onclick=\"window.__pwned=1\">t</p>", "<p>t</p>"},
      {"<p class=\"k\" ONCLICK='x()' onmouseover=y>t</p>", "<p class=\"k\">t</p>"},
      {"<strong onfocus=\"x()\" tabindex=\"1\">b</strong>", "<strong>b</strong>"},
      {"<td onpointerenter=\"x()\">c</td>", "c"},
      {"<table><tr><td onclick=\"x()\">c</td></tr></table>", "<table><tbody><tr><td>c</td></tr></tbody></table>"},
  };
  for (const auto& c : cases) {
    const std::string out = sanitize_html(c.input).html();
    EXPECT_EQ(out, c.output) << c.input;
  }
  const std::string svg = sanitize_svg("<svg><rect width=\"5\" onclick=\"x()\" onmouseover=\"y()\"/></svg>").html();
  EXPECT_EQ(svg, "<svg><rect width=\"5\"></rect></svg>");
}

TEST(Markdown, RendersGithubMarkdownWithRawHtmlOff) {
  std::string out = render_markdown(
                        "# Title\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ <b onclick=x>raw</b>\n\n"
                        "[x](javascript:alert(1)) ![img](https://evil.example/x.png)\n\n- [x] done\n")
                        .html();
  EXPECT_NE(out.find("<h1>Title</h1>"), std::string::npos) << out;
  EXPECT_NE(out.find("<table>"), std::string::npos) << out;
  EXPECT_NE(out.find("<del>gone</del>"), std::string::npos) << out;
  // This substring also matches br and blockquote tags, so the sample has to avoid Markdown that
  // produces them.
  EXPECT_EQ(out.find("<b"), std::string::npos) << out;
  // The word onclick may not appear even as escaped text, so the raw tag has to vanish together
  // with its attribute rather than be shown.
  expect_inert(out, "markdown");
  EXPECT_NE(out.find("type=\"checkbox\""), std::string::npos) << out;
}

}  // namespace
}  // namespace kestrune::ui
