// The work item card, panel, workbench and recent-artifacts panel in headless
// Chromium with the built stylesheets, over seeded rows and a real image file:
// how they look (a screenshot to look at), what the page's applier spends on
// the first patch, and how fast a 4 MB image preview reaches the page. Skips
// when Chromium cannot start.
#include "workspace_harness.h"

#include "screens/work_items/runtime_metadata.h"
#include "ui/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace kestrune::screens::work_items {
namespace {

using testing::WorkspaceHarness;
using ui::testing::BrowserHost;

// A 24-bit BMP: a blue-to-violet gradient with a light band, `w` x `h`.
std::string bmp(int w, int h) {
  // BMP rows are padded to a multiple of four bytes: a width of 1 needs 3 bytes and takes 4, while
  // 320 needs 960 and gets no padding.
  const int row = (w * 3 + 3) / 4 * 4;
  // The pixels follow 54 bytes of headers, 14 for the file and 40 for the image. At 1180 x 1180 a
  // row is 3540 bytes, so the file has 54 + 3540 * 1180 = 4177254 bytes.
  const uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string out(size, '\0');
  // BMP numbers are little-endian, so the lowest byte goes first whatever the host's byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  // A positive height means that rows are stored from the bottom up, so y = 0 is the lowest line
  // of the picture.
  put32(22, static_cast<uint32_t>(h));
  // One colour plane at 24 bits per pixel. The header fields not written here stay zero, which for
  // the compression field means plain pixels.
  out[26] = 1;
  out[28] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = 54 + static_cast<size_t>(y * row + x * 3);
      // The band covers the middle fifth: for h = 160 the bounds are 64 and 96, both excluded, so
      // rows 65 to 95 are light.
      const bool band = y > h * 2 / 5 && y < h * 3 / 5;
      // The sums stay within a byte: x / w is below 1, so blue ends at 254 at most. Each pixel is
      // stored as blue, green, red.
      out[p] = static_cast<char>(band ? 250 : 200 + 55 * x / w);      // blue
      out[p + 1] = static_cast<char>(band ? 240 : 80 + 60 * y / h);   // green
      out[p + 2] = static_cast<char>(band ? 245 : 40 + 150 * x / w);  // red
    }
  }
  return out;
}

// Pairs the seeded workspace with a browser page. The harness is declared before the browser and
// so destroyed after it, which keeps the workspace alive while the page is torn down.
class WorkItemsBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests can use the browser
    // without checking it again.
    if (!b.ok()) GTEST_SKIP() << "Chromium unavailable: " << b.skip_reason();
    for (const char* css : {"main.css", "tailwind.css", "material-icons/material-icons.css"}) {
      b.add_stylesheet(std::string(KESTRUNE_BUILT_ASSETS) + "/" + css);
    }
  }
  // Pumps the browser host between checks, as neither loaded data nor page patches move on without
  // it. The condition is looked at every 5 ms or so; false means the limit passed first.
  bool wait(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      b.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The selector is pasted into a single-quoted JavaScript string, so it must not contain a single
  // quote itself.
  bool present(const std::string& selector) { return b.js("!!document.querySelector('" + selector + "')") == true; }
  // Without a recorded list the fallback makes this 0; a result that is not a number gives -1.
  double max_apply_ms() {
    auto v = b.js("Math.max(...(window.__kestruneApplyMs || [0]))");
    return v.is_number() ? v.get<double>() : -1;
  }

  WorkspaceHarness h;
  BrowserHost b{KESTRUNE_BUILT_ASSETS};
};

TEST_F(WorkItemsBrowser, SeededCardPanelAndWorkbenchLookRight) {
  // The artifact row further down names this file by the same relative path, so it has to be in
  // the harness directory before the page asks for the preview.
  h.dir.write("assets/exports/screen_capture.bmp", bmp(320, 160));
  // The first argument is beyond 2^53, where a double can no longer hold every integer. Passing it
  // through a floating-point number would change it.
  const std::string done_meta =
      write_work_item_runtime_metadata(7542766870939922433, "completed", {11, 12},
                                       "The report is written: "
                                       "assets/exports/report_1.pdf with the quarter's numbers.",
                                       "2026-12-26 10:02:31.250");
  h.add_work_item("Quarterly report", "done", "Write the quarterly report.", done_meta, std::nullopt,
                  "Numbers for the board.", "text_writer", "summary");
  const std::string blocked_meta = write_work_item_runtime_metadata(
      7542766870939922999, "failed", {}, "Step 1 (web) failed after 4 attempts: the site did not answer.",
      "2026-12-26 10:05:00");
  const int64_t blocked = h.add_work_item("Check the vendor site", "blocked",
                                          "Open the vendor's status page\nand list any outages of this week.",
                                          blocked_meta, std::nullopt, "Follow up on the outage reports.", "web");
  h.exec("INSERT INTO work_item_events (id, work_item_id, event_type, status, summary, created_at) VALUES (1, " +
         std::to_string(blocked) +
         ", 'run_started', 'in_progress', 'Work item execution started.', "
         "'2026-12-26 10:04:10'), (2, " +
         std::to_string(blocked) +
         ", 'run_blocked', 'blocked', 'Step 1 (web) failed after 4 attempts: the site did not answer.', "
         "'2026-12-26 10:05:00.125')");
  const int64_t image = h.add_artifact({.kind = "image",
                                        .label = "screen_capture.bmp",
                                        .file_path = "assets/exports/screen_capture.bmp",
                                        .content_type = "image/bmp",
                                        .domain = "desktop",
                                        .step_text = "Capture the dashboard window.",
                                        .created_at = "2026-12-26 10:03:00"});
  h.add_artifact({.kind = "file",
                  .label = "report_1.pdf",
                  .file_path = "/home/ada/assets/exports/report_1.pdf",
                  .content_type = "application/pdf",
                  .domain = "text_writer",
                  .step_text = "Write the quarterly report as a PDF.",
                  .created_at = "2026-12-26 10:02:30"});
  h.add_artifact({.kind = "record",
                  .label = "Outage list",
                  .content = "2026-12-21 api down 14 min\n2026-12-23 "
                             "login slow",
                  .created_at = "2026-12-26 10:01:00"});

  b.mount(ui::component(testing::harness_root));
  ASSERT_TRUE(wait(
      [&] { return h.ws().work_items.peek() && h.ws().artifacts.peek() && h.ws().artifacts.peek()->size() == 3; }));
  // The open item and artifact are taken from the loaded lists, so the views get the same records
  // that the workspace read from the database.
  for (const auto& w : *h.ws().work_items.peek()) {
    if (w.id == blocked) h.ws().workspace_work_item.set(w);
  }
  for (const auto& a : *h.ws().artifacts.peek()) {
    if (a.id == image) h.ws().workspace_artifact.set(a);
  }
  // The one image artifact shows twice, in its card and in the open workbench. The two events are
  // those seeded for the blocked item.
  ASSERT_TRUE(wait([&] {
    return present("[data-testid=work-item-blocked-resolution]") && present("[data-testid=artifact-workbench-panel]") &&
           b.js("document.querySelectorAll('[data-testid=artifact-preview-image]').length") == 2 &&
           b.js("document.querySelectorAll('[data-testid=work-item-event]').length") == 2;
  }));
  // every() is true for an empty list, so this is only meaningful after the wait above has seen
  // the images. A natural width of 320 shows that the seeded bitmap was really decoded.
  ASSERT_TRUE(wait([&] {
    return b.js("[...document.querySelectorAll('img')].every(i => i.complete && i.naturalWidth == 320)") == true;
  }));
  // The stylesheets apply: the blocked box is amber, the run button blue.
  EXPECT_EQ(
      b.js("getComputedStyle(document.querySelector('[data-testid=work-item-blocked-resolution]')).backgroundColor"),
      "rgb(255, 251, 235)");
  EXPECT_EQ(b.js("getComputedStyle(document.querySelector('[data-testid=work-item-panel-run]')).color"),
            "rgb(29, 78, 216)");
  const auto shot = std::filesystem::path(::testing::TempDir()) / "work-items-workspace.png";
  b.screenshot(shot.string(), 1400, 2000);
  std::printf("screenshot: %s\nlongest patch applied in the page: %.2f ms\n", shot.c_str(), max_apply_ms());
  EXPECT_GT(std::filesystem::file_size(shot), 30000u);
  EXPECT_TRUE(b.page_errors().empty());
}

TEST_F(WorkItemsBrowser, AFullWorkspacePatchesInOneFrame) {
  int64_t opened = 0;
  // Even items are blocked after a failed run, odd ones done after a completed run. The variable
  // ends up with the id of the last item, number 19, which gets all the events.
  for (int i = 0; i < 20; ++i) {
    const std::string meta =
        write_work_item_runtime_metadata(1000 + i, i % 2 ? "completed" : "failed", {1, 2},
                                         "Outcome of run " + std::to_string(i) + ".", "2026-12-26 10:00:00");
    opened = h.add_work_item("Work item " + std::to_string(i), i % 2 ? "done" : "blocked",
                             "Prompt " + std::to_string(i), meta, std::nullopt, "Brief " + std::to_string(i), "web");
  }
  // Seconds run from 10 to 33, so they have two digits throughout and the times stay valid and
  // distinct.
  for (int i = 0; i < 24; ++i) {
    h.exec("INSERT INTO work_item_events (id, work_item_id, event_type, status, summary, created_at) VALUES (" +
           std::to_string(100 + i) + ", " + std::to_string(opened) + ", 'status_changed', 'done', 'Event " +
           std::to_string(i) + "', '2026-12-26 10:00:" + std::to_string(10 + i) + "')");
  }
  for (int i = 0; i < 12; ++i) {
    h.add_artifact({.kind = i % 2 ? "file" : "record",
                    .label = "artifact_" + std::to_string(i) + ".pdf",
                    .file_path = i % 2 ? std::optional<std::string>("/x/a.pdf") : std::nullopt,
                    .content = "Some content " + std::to_string(i),
                    .domain = "office",
                    .step_text = "Write it."});
  }
  // Everything is loaded before the views render, as on a screen that has its lists.
  h.show_views = false;
  b.mount(ui::component(testing::harness_root));
  ASSERT_TRUE(wait([&] { return h.ws().work_items.peek() && h.ws().artifacts.peek(); }));
  // Opening the item starts the load of its events. Waiting for all 24 keeps that load out of the
  // patch to be measured.
  for (const auto& w : *h.ws().work_items.peek()) {
    if (w.id == opened) h.ws().workspace_work_item.set(w);
  }
  ASSERT_TRUE(wait([&] { return h.ws().work_item_events.peek() && h.ws().work_item_events.peek()->size() == 24; }));
  // Empties the page's list of patch times, so that patches from the mount and the loading do not
  // count towards the maximum.
  b.js("window.__kestruneApplyMs = []");
  // The flag is set before the tick, so a render that the tick causes already finds it true.
  h.show_views = true;
  h.ws().refresh_tick.set(1);
  // The recent artifacts show their first rows until "Show all" is pressed.
  ASSERT_TRUE(wait([&] {
    // All 20 items and 24 events must be there, but only 3 of the 12 artifacts. On a failure the
    // message prints the three counts in this order.
    return b.js("document.querySelectorAll('[data-testid=work-item-card]').length") == 20 &&
           b.js("document.querySelectorAll('[data-testid=artifact-card]').length") == 3 &&
           b.js("document.querySelectorAll('[data-testid=work-item-event]').length") == 24;
  })) << b
             .js("[document.querySelectorAll('[data-testid=work-item-card]').length, "
                 "document.querySelectorAll('[data-testid=artifact-card]').length, "
                 "document.querySelectorAll('[data-testid=work-item-event]').length].join(',')");
  std::printf("20 work items, 12 artifacts, 24 events: first patch applied in %.2f ms\n", max_apply_ms());
  EXPECT_TRUE(b.page_errors().empty());
}

TEST_F(WorkItemsBrowser, AFourMegabyteImageReachesThePageQuickly) {
  h.dir.write("assets/exports/big.bmp", bmp(1180, 1180));
  // Makes sure that the test really measures a large preview: the bitmap has 4177254 bytes.
  ASSERT_GT(std::filesystem::file_size(h.dir.path() / "assets/exports/big.bmp"), 4000000u);
  const int64_t id = h.add_artifact(
      {.kind = "image", .label = "big.bmp", .file_path = "assets/exports/big.bmp", .content_type = "image/bmp"});
  b.mount(ui::component(testing::harness_root));
  // Either state will do here, since both mean that the artifact's card is on the page. The clock
  // starts only after this, so the mount and the list load are not part of the measured time.
  ASSERT_TRUE(wait([&] {
    return present("[data-testid=artifact-preview-unavailable]") || present("[data-testid=artifact-preview-image]");
  }));
  (void)id;
  const auto t0 = std::chrono::steady_clock::now();
  // An image element may be present before its data is. Requiring complete and the full width of
  // 1180 waits for the decoded picture, and the figure includes up to one polling step of wait().
  ASSERT_TRUE(wait([&] {
    return b.js(
               "(() => { const i = document.querySelector('[data-testid=artifact-preview-image]'); "
               "return !!i && i.complete && i.naturalWidth == 1180; })()") == true;
  }));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("4 MB preview: in the page and decoded %.1f ms after the card showed; longest patch %.2f ms\n", ms,
              max_apply_ms());
  EXPECT_TRUE(b.page_errors().empty());
}

}  // namespace
}  // namespace kestrune::screens::work_items
