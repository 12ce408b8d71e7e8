// The views of a reply's parts in the in-process host: the structured view's
// regions, the search cards, the chart kinds with their data charts and
// error looks, hostile markup, and the save buttons' states on the manual
// clock with canned page answers.
#include "fixtures/temp_dir.h"
#include "screens/conversations/messages/chart_block.h"
#include "screens/conversations/messages/chart_files.h"
#include "screens/conversations/messages/data_chart.h"
#include "screens/conversations/messages/search_block.h"
#include "screens/conversations/messages/structured_parts.h"
#include "screens/conversations/messages/structured_view.h"
#include "ui/host_services.h"
#include "ui/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrune::screens::conversations {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Mounts one view at a time in an in-process host and reads the outcome back by test id, text or
// raw HTML; the plain tests call the parsing, drawing and file functions directly. Pictures and
// chart files arrive after the mount, so a test runs the host until they land before it looks. The
// save tests add a manual clock, a temporary charts folder and canned answers to the scripts sent
// to the page. Export options and clock mode live outside the fixtures, so they are put back after
// each of those tests.
engine::ChartPart chart(std::string type, std::optional<std::string> value = std::nullopt) {
  engine::ChartPart c;
  c.chart_type = std::move(type);
  c.value = std::move(value);
  return c;
}

// Gives each test a fresh host. A test that mounts several views unmounts between them, so that
// lookups by test id cannot find elements of the view before.
class Views : public ::testing::Test {
 protected:
  template <class C, class P>
  void mount(C c, P props) {
    host.mount(ui::component(c, std::move(props)));
  }
  // Pool work still on its way lands first: a task cancelled from outside
  // the executor while its completion is queued would outlive its signal.
  void unmount() {
    host.run_until_settled();
    host.unmount();
  }
  // Runs even when the test has already unmounted its last view, so a second unmount in a row has
  // to stay harmless.
  void TearDown() override { unmount(); }
  std::vector<ui::ElementRef> all(std::string_view id) { return host.find_all_by_test_id(id); }
  ui::TestHost host;
};

TEST_F(Views, StructuredViewRegionsInOrderAndTheEvidenceFlag) {
  // One response feeds both halves of the test: first the regions under each value of the flag,
  // then the details of cards, chips and unknown parts.
  engine::StructuredResponse r;
  r.messages = {{"Shown [E1] as typed", "user"}, {"Cleaned [E1] text", "assistant"}};
  r.sources = {{"Site", "https://example.com/a", "About it"}};
  r.attachments = {"out/chart.PNG", "C:\\files\\shot.png", "assets/exports/pic.jpg"};
  r.charts = {chart("BAR"), chart("scatter", "a.html"), chart("pie", "plain words"), chart("pie"),
              chart("html", "<svg><rect/></svg>")};
  // Part types are matched by exact case, unlike chart types: "image" becomes an attachment chip
  // and "text" a paragraph, while "Image" and "table" end as unsupported notices that name the
  // type as it was given.
  r.unknown = {{engine::Json("x.png"), "image"},
               {engine::Json("Hi [E2]"), "text"},
               {engine::Json(1), "Image"},
               {engine::Json(nullptr), "table"}};

  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    mount(StructuredView, StructuredViewProps{r, hide});
    const auto bubbles = all("assistant-bubble");
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_THAT(bubbles[0].text(), HasSubstr("Shown [E1] as typed"));
    // Only the marker itself is cut from an assistant's text, which leaves the two spaces that
    // stood around it; the user's message above keeps its marker.
    EXPECT_THAT(bubbles[1].text(), HasSubstr("Cleaned  text"));
    EXPECT_EQ(bool(host.find_by_test_id("structured-sources")), !hide);
    // Charts show whatever the flag; their kinds follow the lower-cased type.
    const auto blocks = all("chart-block");
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(*blocks[0].attr("data-kind"), "4");
    EXPECT_EQ(*blocks[1].attr("data-kind"), "2");
    EXPECT_EQ(*blocks[2].attr("data-kind"), "4");
    EXPECT_EQ(*blocks[4].attr("data-kind"), "0");
    unmount();
  }
  // A data chart's plain value is passed on as it is. Without a value the whole part is written
  // out as JSON, nulls included, so the chart reader still gets something to parse. A "scatter"
  // chart is loaded from a file, so a missing value gives an empty text instead.
  EXPECT_EQ(chart_block_text(chart("pie", "plain words")), "plain words");
  EXPECT_EQ(chart_block_text(chart("pie")),
            R"({"chart_type":"pie","value":null,"title":null,"labels":null,"data":null})");
  EXPECT_EQ(chart_block_text(chart("scatter")), "");
  // A value that is itself a JSON object also leads to the part being written out. The 21
  // characters compared end just after the first comma, which is enough to show that the type
  // keeps its capital letter.
  EXPECT_EQ(chart_block_text(chart("Line", "{\"x\":1}")).substr(0, 21), R"({"chart_type":"Line",)");

  mount(StructuredView, StructuredViewProps{r, false});
  const auto cards = all("source-card");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(*cards[0].attr("href"), "https://example.com/a");
  EXPECT_EQ(*cards[0].attr("target"), "_blank");
  const auto chips = all("attachment-chip");
  ASSERT_EQ(chips.size(), 4u);  // three files and the "image" part
  // The icon is drawn from its name, so insert_drive_file is part of the chip's text. The name
  // after it is cut at the last forward slash; a backslash does not separate folders, so the
  // second path shows whole.
  EXPECT_EQ(chips[0].text(), "insert_drive_filechart.PNG");
  EXPECT_EQ(chips[1].text(), "insert_drive_fileC:\\files\\shot.png");
  const auto unknown = all("unknown-part");
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[0].text(), "Unsupported content type: Image");
  EXPECT_EQ(unknown[1].text(), "Unsupported content type: table");
  EXPECT_TRUE(host.find_by_text("Hi"));
  EXPECT_FALSE(host.find_containing("[E2]"));
}

// The type follows the exact ending ".png" or ".jpg". Upper case, ".jpeg" and a bare "png" without
// a dot fall back to application/octet-stream, while ".png" alone is enough for a picture.
TEST(StructuredParts, PathsBecomeDisplayRecords) {
  struct Case {
    std::string path, name, type;
  };
  const Case cases[] = {
      {"a/b/c.png", "c.png", "image/png"},
      {"x.jpg", "x.jpg", "image/jpeg"},
      {"shot.PNG", "shot.PNG", "application/octet-stream"},
      {"C:\\dir\\f.png", "C:\\dir\\f.png", "image/png"},
      {".png", ".png", "image/png"},
      {"png", "png", "application/octet-stream"},
      {"a/b.jpeg", "b.jpeg", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const auto r = attachment_for_path(c.path);
    EXPECT_EQ(r.filename, c.name) << c.path;
    EXPECT_EQ(r.file_path, c.path);
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // Only a path is known here, so id and size stay zero and must not be read as those of a
    // stored attachment.
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.size, 0);
  }
}

TEST_F(Views, SearchBlockReadsStrictlyAndLinksOnlyTheWeb) {
  // With the flag set the block shows nothing at all, not even the notice for an empty result,
  // although the data is good.
  mount(SearchBlock, SearchBlockProps{R"([{"title":"T","url":"https://a.example/x","snippet":"s"}])", true});
  EXPECT_FALSE(host.find_by_test_id("search-block"));
  EXPECT_FALSE(host.find_by_test_id("search-empty"));
  unmount();

  // Reading is all or nothing: in the fourth text the first entry is complete, yet the second
  // lacks its snippet and no card is shown for either. A number as title, text after the array and
  // a lone object are refused in the same way.
  for (const char* bad : {"[]", "not json", R"([{"title":"T","url":"u"}])",
                          R"([{"title":"T","url":"u","snippet":"s"},{"title":"T","url":"u"}])",
                          R"([{"title":1,"url":"u","snippet":"s"}])", R"([{"title":"T","url":"u","snippet":"s"}] x)",
                          R"({"title":"T"})"}) {
    SCOPED_TRACE(bad);
    mount(SearchBlock, SearchBlockProps{bad, false});
    EXPECT_EQ(host.find_by_test_id("search-empty").text(), "No structured results found.");
    EXPECT_FALSE(host.find_by_test_id("search-card"));
    unmount();
  }

  // The J delimiter is needed because alert(1) is followed by a quote, which would end a plain raw
  // string. An unknown key and a null image_url are accepted here, so optional keys do not make
  // the reading fail.
  mount(SearchBlock, SearchBlockProps{R"J([{"title":"Port","url":"http://localhost:8080/board","snippet":"a","extra":1},
                             {"title":"Bare","url":"nowhere","snippet":"b","image_url":"https://cdn.example/i.png"},
                             {"title":"Script","url":"javascript:alert(1)","snippet":"c","image_url":null},
                             {"title":"Pic","url":"https://x.example","snippet":"d","image_url":"data:image/png;base64,AAAA"}])J",
                                      false});
  const auto cards = all("search-card");
  ASSERT_EQ(cards.size(), 4u);
  const auto sites = all("search-site");
  // The site label keeps the port. An address without a host, such as "nowhere", gets the word
  // "Link" and its card has no href.
  EXPECT_EQ(sites[0].text(), "localhost:8080");
  EXPECT_EQ(sites[1].text(), "Link");
  EXPECT_EQ(sites[3].text(), "x.example");
  EXPECT_EQ(*cards[0].attr("href"), "http://localhost:8080/board");
  EXPECT_FALSE(cards[1].attr("href"));
  EXPECT_FALSE(cards[2].attr("href"));        // javascript: is never a link
  EXPECT_EQ(all("search-globe").size(), 3u);  // a remote picture is never fetched
  ASSERT_EQ(all("search-image").size(), 1u);
  EXPECT_EQ(*all("search-image")[0].attr("src"), "data:image/png;base64,AAAA");
  EXPECT_TRUE(host.find_by_text("Intelligence Report"));
  EXPECT_TRUE(host.find_by_text("Aggregated via Stealth Research"));
}

TEST(DataChartReading, LenientReadingAndBothErrorLooks) {
  auto one = data_chart_request(R"({"labels":["A"],"data":[3]})");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->chart_type, "bar");
  EXPECT_EQ(one->title, "Chart");
  // Wrong types are replaced in place rather than dropped: labels "A", 2, null become "A", "", ""
  // and data 1, "x", 2.5 become 1, 0, 2.5. Both lists keep their length, so a label still belongs
  // to the value at its position.
  auto mixed = data_chart_request(R"({"chart_type":"line","title":7,"labels":["A",2,null],"data":[1,"x",2.5]})");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->chart_type, "line");
  EXPECT_EQ(mixed->title, "Chart");
  EXPECT_EQ(mixed->labels, (std::vector<std::string>{"A", "", ""}));
  EXPECT_EQ(mixed->data, (std::vector<double>{1, 0, 2.5}));
  // Valid JSON that is not an object still gives a request with empty lists; it does not count as
  // unreadable.
  auto array = data_chart_request("[1, 2]");
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->labels.empty());

  // The prefix tells the stage that failed: "Chart Error" when the text cannot be read, "Render
  // Error" when it was read but cannot be drawn, here because three labels meet two values.
  EXPECT_THAT(draw_data_chart("not json").error, ::testing::StartsWith("Chart Error: "));
  const auto counts = draw_data_chart(R"({"chart_type":"bar","title":"T","labels":["a","b","c"],"data":[1,2]})");
  EXPECT_THAT(counts.error, ::testing::StartsWith("Render Error: "));
  EXPECT_FALSE(counts.svg);
}

TEST_F(Views, ChartKindsAndTheirLooks) {
  // Drawn charts are kept beyond a mount, so the store is emptied first; a picture left by an
  // earlier test would show at once and the placeholder checked below would not appear.
  forget_data_charts();
  // 0: markup, sanitized; 1: an HTML chart's static markup; 3: search only; other: an empty card.
  mount(ChartBlock, ChartBlockProps{"<svg><rect width=\"4\"/></svg>", 0, false});
  EXPECT_THAT(host.find_by_test_id("chart-markup").text(), HasSubstr("<rect width=\"4\">"));
  EXPECT_TRUE(host.find_by_text("Dynamic Insight"));
  EXPECT_TRUE(host.find_by_test_id("chart-save-svg"));
  unmount();
  mount(ChartBlock, ChartBlockProps{"<div><p>Static</p><script>draw()</script></div>", 1, false});
  // No frame host is set here, so the HTML chart falls back to its cleaned markup: the paragraph
  // stays and the script goes.
  EXPECT_THAT(host.find_by_test_id("chart-markup").text(), HasSubstr("<p>Static</p>"));
  EXPECT_THAT(host.html(), Not(HasSubstr("draw()")));
  unmount();
  mount(ChartBlock, ChartBlockProps{"[]", 3, false});
  EXPECT_TRUE(host.find_by_test_id("search-empty"));
  EXPECT_FALSE(host.find_by_test_id("chart-card"));
  unmount();
  mount(ChartBlock, ChartBlockProps{"[]", 3, true});
  EXPECT_FALSE(host.find_by_test_id("search-empty"));
  unmount();
  // A kind without a view of its own still gives a card, but an empty one, and its content is not
  // shown as text.
  mount(ChartBlock, ChartBlockProps{"x", 9, false});
  ASSERT_TRUE(host.find_by_test_id("chart-card"));
  EXPECT_EQ(host.find_by_test_id("chart-card").text(), "");
  unmount();

  // 4: a placeholder of the chart's height, then the drawn picture.
  mount(ChartBlock, ChartBlockProps{R"({"labels":["A","B"],"data":[1,2]})", 4, false});
  // This has to be checked before the host runs on, since the picture may replace the placeholder
  // as soon as it does.
  EXPECT_TRUE(host.find_by_test_id("data-chart-pending"));
  ASSERT_TRUE(host.run_until([&] { return bool(host.find_by_test_id("data-chart")); }, 20s));
  EXPECT_THAT(host.html(), HasSubstr("<svg"));
  EXPECT_TRUE(host.find_by_test_id("data-chart").has_class("dangerous-svg-container"));
  unmount();
  // A chart drawn before shows at once.
  mount(ChartBlock, ChartBlockProps{R"({"labels":["A","B"],"data":[1,2]})", 4, false});
  EXPECT_TRUE(host.find_by_test_id("data-chart"));
  unmount();
  mount(ChartBlock, ChartBlockProps{"{oops", 4, false});
  ASSERT_TRUE(host.run_until([&] { return bool(host.find_by_test_id("data-chart-error")); }, 20s));
  EXPECT_THAT(host.find_by_test_id("data-chart-error").text(), ::testing::StartsWith("Chart Error: "));
}

TEST_F(Views, ChartFileBlocksLoadProducedFilesOnly) {
  testing::TempDir dir;
  // The block is given relative paths, which are looked up from the working directory. Declared
  // after the folder, this object is destroyed before it.
  testing::ScopedCwd cwd(dir.path());
  fs::create_directories(dir.path() / "assets/exports");
  dir.write("assets/exports/c.html", "<div><svg><circle r=\"3\"/></svg><script>x()</script></div>");
  struct Case {
    std::string content, shows;
  };
  const Case cases[] = {
      {"file:///assets/exports/c.html", "<circle r=\"3\">"},
      {"", "Failed to load chart asset."},
      {"assets/exports/none.html", "Chart load error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    mount(ChartBlock, ChartBlockProps{c.content, 2, false});
    ASSERT_TRUE(host.run_until([&] { return !host.find_by_test_id("chart-file-pending"); })) << host.html();
    EXPECT_THAT(host.find_by_test_id("chart-card").text(), HasSubstr(c.shows));
    EXPECT_THAT(host.html(), Not(HasSubstr("x()")));
    unmount();
  }
}

TEST_F(Views, HostileMarkupNeverSurvives) {
  const std::string hostile =
      "<svg onload=\"steal()\"><script>steal()</script><foreignObject><iframe src=\"x\"></iframe></foreignObject>"
      "<a href=\"javascript:steal()\"><text>t</text></a><image href=\"https://evil.example/p.png\"/>"
      "<rect onclick=\"steal()\" width=\"3\"/></svg><img src=\"https://evil.example/i.png\" onerror=\"steal()\">";
  mount(ChartBlock, ChartBlockProps{hostile, 0, false});
  // The whole page is searched, not just the chart's element. Both spellings of foreignObject are
  // tried because an HTML parser may change the case of a tag name.
  const std::string html = host.html();
  for (const char* gone :
       {"steal", "<script", "foreignObject", "foreignobject", "javascript:", "evil.example", "<iframe"}) {
    EXPECT_THAT(html, Not(HasSubstr(gone))) << gone;
  }
  unmount();
  // A data chart's title goes into SVG text that is sanitized as well.
  const auto drawn =
      draw_data_chart(R"({"title":"<script>steal()</script><img src=x onerror=steal()>","labels":["A"],"data":[1]})");
  ASSERT_TRUE(drawn.svg) << drawn.error;
  // Only tags are looked for here, unlike above: a title is text, so its words may remain in the
  // picture as long as they do not become elements.
  EXPECT_THAT(drawn.svg->html(), Not(HasSubstr("<script")));
  EXPECT_THAT(drawn.svg->html(), Not(HasSubstr("<img")));
}

// Extends the view fixture for the save buttons. The manual clock lets a test step over the two
// seconds for which "Saved!" stays, without waiting.
class SaveStates : public Views {
 protected:
  void SetUp() override {
    ui::UiClock::use_manual_time(true);
    chart_export_options().charts_dir = dir.path() / "Charts";
    // Replaces the step that shows the charts folder after a save, so that a test run opens
    // nothing on the desktop.
    chart_export_options().show_folder = [](const fs::path&) {};
    // The member is read when a script is answered, not when this is set, so a test can change the
    // answer between two clicks.
    host.answer_evals_with([this](const std::string&) { return answer; });
  }
  // This replaces the base fixture's version, so it has to unmount itself. It does so first,
  // because saves still on their way may need the folder and clock settings that are reset next.
  void TearDown() override {
    unmount();
    chart_export_options() = {};
    ui::UiClock::use_manual_time(false);
  }
  size_t saved_files() {
    std::error_code ec;
    size_t n = 0;
    // A folder that does not exist yet sets the error code, so the loop is skipped and the count
    // is 0.
    for (auto it = fs::directory_iterator(dir.path() / "Charts", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  // Waits for the pool's write to land.
  void settle() { host.run_until_settled(); }
  // As with the chips, the icon's name comes first in the text: "download" and "SVG" read as
  // "downloadSVG" when the button is at rest.
  std::string svg_button() { return host.find_by_test_id("chart-save-svg").text(); }
  std::string png_button() { return host.find_by_test_id("chart-save-png").text(); }

  testing::TempDir dir;
  ui::EvalResult answer;
};

TEST_F(SaveStates, SavedShowsOnlyAfterAWrittenFile) {
  mount(ChartBlock, ChartBlockProps{"<svg><rect/></svg>", 0, false});
  // The capture script names the block by this id, so with several charts on a page the click
  // reaches its own chart.
  const std::string id = *host.find_by_test_id("chart-block").attr("id");

  struct Case {
    const char* name;
    ui::EvalResult answer;
    bool saved;
  };
  const Case cases[] = {
      {"svg text", {ui::EvalResult::Kind::kString, "<svg><rect/></svg>"}, true},
      {"null", {ui::EvalResult::Kind::kNull, ""}, false},
      {"empty", {ui::EvalResult::Kind::kString, ""}, false},
      {"no svg", {ui::EvalResult::Kind::kString, "<div>html</div>"}, false},
      {"error", {ui::EvalResult::Kind::kError, "boom"}, false},
  };
  // Grows only in the row that saves. The rows after it compare against the unchanged count, which
  // shows that a refused answer leaves no file behind.
  size_t files = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.answer;
    host.find_by_test_id("chart-save-svg").click();
    settle();
    EXPECT_THAT(host.scripts().back(), HasSubstr("captureSvg(\"" + id + "\")"));
    if (c.saved) {
      EXPECT_EQ(svg_button(), "Saved! ✅");
      EXPECT_EQ(saved_files(), ++files);
      host.advance(2s);
    }
    // For the failing rows the clock has not moved, so the button must be back at rest straight
    // after the answer.
    EXPECT_EQ(svg_button(), "downloadSVG");
    EXPECT_EQ(saved_files(), files);
  }

  // PNG: disabled while saving; a target that cannot be written puts it back at once.
  host.hold_evals(true);
  host.find_by_test_id("chart-save-png").click();
  EXPECT_EQ(png_button(), "Saving...");
  EXPECT_TRUE(host.find_by_test_id("chart-save-png").disabled());
  // The second click falls on a disabled button, so one request stays pending instead of two.
  host.find_by_test_id("chart-save-png").click();
  EXPECT_EQ(host.pending_evals(), 1u);
  EXPECT_THAT(host.scripts().back(), HasSubstr("capturePng(\"" + id + "\")"));
  host.answer_pending({ui::EvalResult::Kind::kString, "data:image/png;base64,aGVsbG8="});
  settle();
  EXPECT_EQ(png_button(), "Saved! ✅");
  host.advance(2s);
  EXPECT_EQ(png_button(), "imagePNG");
  EXPECT_FALSE(host.find_by_test_id("chart-save-png").disabled());

  // A plain file stands where the parent folder should be, so creating the charts folder below it
  // fails whatever rights the test runs with.
  std::ofstream(dir.path() / "blocker") << "file";
  chart_export_options().charts_dir = dir.path() / "blocker" / "Charts";
  // From here scripts are answered at once again from the shared answer. That answer is a good
  // one, so only the write can fail.
  host.hold_evals(false);
  answer = {ui::EvalResult::Kind::kString, "data:image/png;base64,aGVsbG8="};
  host.find_by_test_id("chart-save-png").click();
  settle();
  EXPECT_EQ(png_button(), "imagePNG");
  answer = {ui::EvalResult::Kind::kString, "<svg/>"};
  host.find_by_test_id("chart-save-svg").click();
  settle();
  EXPECT_EQ(svg_button(), "downloadSVG");
}

// Stands in for the window's frame host: it keeps the documents in the order they were published
// and hands back an address the test can change.
struct FakeFrames : ui::FrameHost {
  std::optional<std::string> publish_frame(std::string document) override {
    documents.push_back(std::move(document));
    return address;
  }
  std::string address = "app-frame://0123456789abcdef0123456789abcdef/";
  std::vector<std::string> documents;
};

TEST_F(SaveStates, HtmlChartsGoInAFrameAndSaveTheirFirstSvg) {
  FakeFrames frames;
  // The host is given a pointer to a local object, which is gone before the fixture's teardown
  // unmounts. The pointer is therefore cleared at the end of the test.
  host.runtime().set_frame_host(&frames);
  const std::string chart = "<div><script>draw()</script><svg onload=\"x()\"><rect width=\"5\"/></svg><svg/></div>";
  mount(ChartBlock, ChartBlockProps{chart, 1, false});
  // The frame gets the document as written, after the script that reports its height.
  ASSERT_EQ(frames.documents.size(), 1u);
  EXPECT_THAT(frames.documents[0], StartsWith("<script>"));
  EXPECT_THAT(frames.documents[0], HasSubstr("kestruneFrameHeight"));
  // The chart follows the added script byte for byte, its own script and handler included: the
  // frame contains it, not the cleaning used for markup placed in the page.
  EXPECT_THAT(frames.documents[0], EndsWith("</script>" + chart));
  EXPECT_EQ(*host.find_by_test_id("chart-frame").attr("data-fit-height"), "true");
  const auto frame = host.find_by_test_id("chart-frame");
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame.attr("src"), frames.address);
  // Scripts may run, but without allow-same-origin the frame has an origin of its own and cannot
  // reach into the page.
  EXPECT_EQ(*frame.attr("sandbox"), "allow-scripts");
  EXPECT_EQ(*frame.attr("title"), "Visualization");
  EXPECT_FALSE(host.find_by_test_id("chart-markup"));

  answer = {ui::EvalResult::Kind::kString, ""};  // the page cannot see into the frame
  host.find_by_test_id("chart-save-svg").click();
  settle();
  // The page's empty answer would fail for a chart drawn in the page, as the earlier table shows.
  // Here the save still succeeds, with the SVG taken from the chart's own text.
  EXPECT_EQ(svg_button(), "Saved! ✅");
  ASSERT_EQ(saved_files(), 1u);
  const std::string saved = [&] {
    for (const auto& e : fs::directory_iterator(dir.path() / "Charts")) {
      std::ifstream in(e.path());
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return std::string();
  }();
  // Of the two SVGs the first one, with the rectangle, is saved. Unlike the framed document the
  // file is cleaned, so the onload handler is missing.
  EXPECT_THAT(saved, HasSubstr("<rect"));
  EXPECT_THAT(saved, Not(HasSubstr("onload")));
  EXPECT_THAT(saved, Not(HasSubstr("draw()")));
  unmount();

  // A whole document keeps its doctype first: the report goes inside its head.
  const std::string page = "<!DOCTYPE html><HTML lang=\"en\"><Head><title>t</title></Head><body>x</body></HTML>";
  mount(ChartBlock, ChartBlockProps{page, 1, false});
  ASSERT_EQ(frames.documents.size(), 2u);
  // The head tag is found whatever its case and the page's own spelling is kept. Text ahead of the
  // doctype would put the browser in quirks mode.
  EXPECT_THAT(frames.documents[1], StartsWith("<!DOCTYPE html><HTML lang=\"en\"><Head><script>"));
  EXPECT_THAT(frames.documents[1], EndsWith("</script><title>t</title></Head><body>x</body></HTML>"));
  unmount();

  frames.address = "javascript:alert(1)";  // a frame address is never anything else
  mount(ChartBlock, ChartBlockProps{chart + " ", 1, false});
  // The frame element is still there; only its src is left out when the address is not of the
  // expected form.
  EXPECT_FALSE(host.find_by_test_id("chart-frame").attr("src"));
  host.runtime().set_frame_host(nullptr);
}

TEST_F(SaveStates, PngIsOfferedOnlyForChartsThePageDraws) {
  FakeFrames frames;
  host.runtime().set_frame_host(&frames);
  struct Case {
    const char* name;
    uint8_t kind;
    std::string content;
    bool png;
  };
  // The choice follows the kind, not the content: both the markup and the HTML chart hold an SVG,
  // but only the first is drawn in the page. The chart file does not even need to exist.
  const Case cases[] = {
      {"markup", 0, "<svg><rect/></svg>", true},
      {"html chart", 1, "<div><svg><rect/></svg></div>", false},
      {"chart file", 2, "assets/exports/missing.html", false},
      {"data chart", 4, R"({"chart_type":"bar","title":"t","labels":["a"],"data":[1]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mount(ChartBlock, ChartBlockProps{c.content, c.kind, false});
    settle();
    const auto png = host.find_by_test_id("chart-save-png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png.disabled(), !c.png);
    EXPECT_EQ(*png.attr("title"), c.png ? std::string("Save as PNG")
                                        : std::string("This chart is drawn in its own frame and cannot be saved as "
                                                      "PNG; save the SVG instead."));
    // Counted after the mount has settled, so that scripts sent while the chart was being shown
    // are not blamed on the click.
    const size_t scripts = host.scripts().size();
    png.click();
    settle();
    if (!c.png) {
      EXPECT_EQ(host.scripts().size(), scripts);  // a disabled button asks the page for nothing
    }
    unmount();
  }
  host.runtime().set_frame_host(nullptr);
}

TEST(ChartFiles, OnlyProducedFilesReadAndErrorsAreEscaped) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "assets/exports");
  dir.write("assets/exports/c.html", "<svg>chart</svg>");
  // These two bytes are not valid UTF-8. The length is given explicitly so that exactly both of
  // them are written.
  dir.write("assets/exports/bad.html", std::string("\xff\xfe", 2));
  dir.write("secret.txt", "secret");
  const platform::ProducedFileRoots roots{dir.path(), dir.path() / "runtime"};
  EXPECT_EQ(chart_file_relative_path("file:///file:///assets/x.html"), "assets/x.html");
  EXPECT_EQ(chart_file_relative_path("file://host/x"), "host/x");
  EXPECT_EQ(chart_file_relative_path("///a"), "a");
  EXPECT_EQ(read_chart_file("", roots), std::nullopt);
  for (const char* ok : {"assets/exports/c.html", "/assets/exports/c.html", "file:///assets/exports/c.html"}) {
    EXPECT_EQ(read_chart_file(ok, roots), "<svg>chart</svg>") << ok;
  }
  const std::string prefix = "<p style='color:red;font-family:sans-serif'>Chart load error: ";
  // The comparison is exact, so the <b> in the requested name must not turn up in the message.
  EXPECT_EQ(read_chart_file("assets/exports/<b>missing.html", roots),
            prefix + "No such file or directory (os error 2)</p>");
  // The file exists below the first root but outside assets/exports, so being under a root is not
  // enough. The refusal comes back as a message, not as an empty result.
  EXPECT_THAT(*read_chart_file("secret.txt", roots), ::testing::StartsWith(prefix));
  EXPECT_THAT(*read_chart_file("secret.txt", roots), Not(HasSubstr("secret</p>")));
  EXPECT_THAT(*read_chart_file("assets/exports/bad.html", roots), ::testing::StartsWith(prefix));
}

TEST(ChartFiles, AFileOfTwentyMegabytesIsReadAndOneByteMoreIsRefused) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "assets/exports");
  const platform::ProducedFileRoots roots{dir.path(), dir.path() / "runtime"};
  // The limit is inclusive, so both sides of it are tried. The file is written anew each round and
  // then stretched, which saves building the large content in memory.
  for (const uintmax_t size : {kMaxChartFileBytes, kMaxChartFileBytes + 1}) {
    dir.write("assets/exports/big.html", "<");
    fs::resize_file(dir.path() / "assets/exports/big.html", size);  // zeros after it: valid UTF-8
    const auto text = read_chart_file("assets/exports/big.html", roots);
    // Text comes back for both sizes, so a caller cannot tell a refusal from a chart by whether
    // there is a value.
    ASSERT_TRUE(text) << size;
    if (size == kMaxChartFileBytes) {
      EXPECT_EQ(text->size(), size);
    } else {
      EXPECT_EQ(*text,
                "<p style='color:red;font-family:sans-serif'>Chart load error: not a chart file Kestrune "
                "produced, or larger than 20 MB</p>");
    }
  }
}

}  // namespace
}  // namespace kestrune::screens::conversations
