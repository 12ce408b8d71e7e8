// The chart and link views in the real page applier (headless Chromium):
// each chart block's buttons export that block's own chart, through the
// page's capture script; a click on a source or search card posts the link
// to the host and leaves the page where it is.
#include "fixtures/temp_dir.h"
#include "screens/conversations/messages/chart_block.h"
#include "screens/conversations/messages/chart_files.h"
#include "screens/conversations/messages/structured_view.h"
#include "ui/browser_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kestrune::screens::conversations {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ui::testing::BrowserHost;

// Clicks chart buttons and source cards in a real browser page and checks what arrives outside it:
// files in a temporary folder and links handed to the host. The fixture loads the capture script,
// redirects exports and collects links, and the tests then poll until the result appears. Setup
// stops early when no browser is available, so each test has to begin with this macro, which skips
// it by returning from the test body.
#define REQUIRE_BROWSER(host) \
  if (!(host).ok()) GTEST_SKIP() << "Chromium unavailable: " << (host).skip_reason()

// Binary mode keeps PNG bytes unchanged on every platform. A file that cannot be opened gives an
// empty string, so a wrong path shows up only in later checks.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ChartPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!b.ok()) return;
    // The bare page has only the applier: add the capture script as the boot page does.
    std::string script = read_file(fs::path(KESTRUNE_SOURCE_DIR) / "assets/ui/chart-capture.js");
    // The wrapper makes the script's own declarations local, so the script itself has to make
    // capturePng global for a test to call it by name. Returning 1 gives the call a plain value to
    // hand back.
    b.js("(() => { " + script + " ; return 1; })()");
    // The export options are shared by the whole process, so TearDown puts them back to their
    // defaults. Otherwise later tests would save into a folder that no longer exists.
    chart_export_options().charts_dir = dir.path() / "Charts";
    chart_export_options().show_folder = [](const fs::path&) {};
    b.runtime().set_external_link_handler([this](std::string url) { links.push_back(std::move(url)); });
  }
  void TearDown() override { chart_export_options() = {}; }
  std::vector<fs::path> saved(const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    // Before the first save the folder may not exist. The error code turns that into an empty list
    // instead of an exception, so a test can poll from the start.
    for (auto it = fs::directory_iterator(dir.path() / "Charts", ec); !ec && it != fs::directory_iterator(); ++it) {
      if (it->path().extension() == ext) out.push_back(it->path());
    }
    return out;
  }
  // Runs the host's waiting work between checks, because results from the page arrive only while
  // that work is being run. It gives up after 20 seconds, with one last check for a result that
  // came in during the final sleep.
  bool wait(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      b.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  testing::TempDir dir;
  BrowserHost b;
  std::vector<std::string> links;
};

TEST_F(ChartPage, EachBlocksButtonsExportThatBlocksChart) {
  REQUIRE_BROWSER(b);
  // The two blocks differ only in their SVG, so a button that looked up its chart by anything but
  // its own block could export the wrong one.
  b.mount(ui::div(
      ui::component(
          ChartBlock,
          ChartBlockProps{R"(<svg width="40" height="20"><rect id="first" width="40" height="20"/></svg>)", 0, false}),
      ui::component(ChartBlock,
                    ChartBlockProps{R"(<svg width="60" height="30"><circle id="second" r="9"/></svg>)", 0, false})));
  // The ids come in page order, so ids[1] is the block with the circle.
  const auto ids = b.js("Array.from(document.querySelectorAll('[data-testid=chart-block]')).map(e => e.id)");
  ASSERT_EQ(ids.size(), 2u);

  b.click("#" + ids[1].get<std::string>() + " [data-testid=chart-save-svg]");
  ASSERT_TRUE(wait([&] { return saved(".svg").size() == 1; }));
  const std::string svg = read_file(saved(".svg")[0]);
  EXPECT_THAT(svg, HasSubstr("second"));
  EXPECT_THAT(svg, ::testing::Not(HasSubstr("first")));

  const auto started = std::chrono::steady_clock::now();
  b.click("#" + ids[1].get<std::string>() + " [data-testid=chart-save-png]");
  ASSERT_TRUE(wait([&] { return saved(".png").size() == 1; }));
  std::printf("PNG capture and save: %.0f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  const std::string png = read_file(saved(".png")[0]);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Twice the picture's size: 120 x 60.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 120u);
  EXPECT_EQ(be32(20), 60u);
}

TEST_F(ChartPage, ThePngOfADrawnChartIsTwiceItsSize) {
  REQUIRE_BROWSER(b);
  b.mount(
      ui::component(ChartBlock, ChartBlockProps{R"({"title":"T","labels":["A","B","C"],"data":[1,2,3]})", 4, false}));
  // This chart is drawn from data, so its SVG has to appear before it can be captured.
  ASSERT_TRUE(
      wait([&] { return b.js("document.querySelectorAll('.dangerous-svg-container svg').length").get<int>() == 1; }));
  const std::string id = b.js("document.querySelector('[data-testid=chart-block]').id").get<std::string>();
  const auto started = std::chrono::steady_clock::now();
  // The captured picture is loaded into an image to read its real pixel size. The script answers
  // only after onload, since width and height are not known before that.
  const auto size = b.js("capturePng('" + id +
                         "').then(u => { const i = new Image(); i.src = u; "
                         "return new Promise(r => { i.onload = () => r([i.width, i.height, u.length]); }); })");
  std::printf("capturePng of the 1200 x 600 chart: %.0f ms (with decoding the answer)\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  ASSERT_EQ(size.size(), 3u);
  EXPECT_EQ(size[0].get<int>(), 2400);
  EXPECT_EQ(size[1].get<int>(), 1200);
}

TEST_F(ChartPage, ACardClickPostsTheLinkAndDoesNotNavigate) {
  REQUIRE_BROWSER(b);
  engine::StructuredResponse r;
  // One ordinary web link and one script link: only the first may reach the host.
  r.sources = {{"Site", "https://example.com/a", "About"}, {"Bad", "javascript:alert(1)", "No"}};
  b.mount(ui::component(StructuredView, StructuredViewProps{r, false}));
  const std::string before = b.js("location.href").get<std::string>();
  b.click("[data-testid=source-card]:nth-of-type(1)");
  ASSERT_TRUE(wait([&] { return links.size() == 1; }));
  EXPECT_EQ(links[0], "https://example.com/a");
  b.click("[data-testid=source-card]:nth-of-type(2)");
  // Nothing is expected to happen, so there is no condition to wait for. The pending work is run
  // once, and the count must still be 1.
  b.run_until_idle();
  EXPECT_EQ(links.size(), 1u);
  EXPECT_EQ(b.js("location.href").get<std::string>(), before);
}

}  // namespace
}  // namespace kestrune::screens::conversations
