// What the cards, the work item panel, the workbench and the recent-artifacts
// panel show and do, in the in-process host below a root that owns the
// workspace state as the conversations screen does.
#include "workspace_harness.h"

#include "screens/work_items/runtime_metadata.h"
#include "ui/display_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrune::screens::work_items {
namespace {

using testing::WorkspaceHarness;

// Walks the subtree depth first, noting a button before going into its children, so the ids come
// out in document order and can be compared with an expected list as a whole. Buttons without a
// data-testid are left out, and a reference to no node gives an empty list.
std::vector<std::string> test_ids_in(const ui::ElementRef& container) {
  std::vector<std::string> out;
  // The lambda calls itself by name, which needs a declared std::function type; with auto, the
  // name could not be used inside its own initializer.
  std::function<void(const ui::Node&)> walk = [&](const ui::Node& n) {
    if (n.kind == ui::NodeKind::kElement && n.tag == "button") {
      if (const auto* a = n.find_attr("data-testid")) out.emplace_back(a->value());
    }
    for (const auto& c : n.children) walk(*c);
  };
  if (container.node()) walk(*container.node());
  return out;
}

// Fetches the record as the workspace itself loaded it, so tests open an item with the same data a
// card has. It throws for an id that is not in the list, so callers first wait until the cards are
// there. The result refers into the list rather than to a copy; use it at once.
const backend::WorkItemRecord& listed(WorkspaceHarness& h, int64_t id) {
  for (const auto& w : *h.ws().work_items.peek()) {
    if (w.id == id) return w;
  }
  throw std::runtime_error("not listed");
}

// Does for artifacts what listed() does for work items, with the same need to wait for the cards
// first.
const backend::ArtifactRecord& listed_artifact(WorkspaceHarness& h, int64_t id) {
  for (const auto& a : *h.ws().artifacts.peek()) {
    if (a.id == id) return a;
  }
  throw std::runtime_error("not listed");
}

// Runs each row through a fresh workspace and compares the card and the panel with it. The status
// picks the run button's label unless a run is being generated, the status alone decides the
// blocked box, and the metadata decides the two result boxes independently of each other.
TEST(WorkItemViews, ButtonsAndBoxesFollowStatusRunAndMetadata) {
  // The four metadata strings differ in what they leave out: this one is complete, the next has a
  // run id but no artifacts, text or time, the third has no time, and the last has no run id.
  const std::string run = write_work_item_runtime_metadata(12, "completed", {4, 9}, "All good.", "2026-12-26 10:00:05");
  const std::string run_no_text = write_work_item_runtime_metadata(12, "failed", {}, "", "");
  const std::string one = write_work_item_runtime_metadata(3, "completed", {4}, "x", "");
  // Without a run id the card shows no footer, even though a time is given, while the panel still
  // shows the text.
  const std::string manual = write_work_item_runtime_metadata(std::nullopt, "done", {},
                                                              "Marked done manually from "
                                                              "the workspace.",
                                                              "2026-12-26 10:00:05");
  struct Case {
    const char* status;
    bool generating;
    std::optional<std::string> metadata;
    std::string run_button;  // icon ligature and label
    bool blocked_box;
    std::string card_footer;   // the card's "Latest Run" footer; empty: no box
    std::string panel_result;  // the panel's "Latest Result" text; empty: no box
  };
  // Footers are the box's parts joined without a separator: run id 12 with artifacts {4, 9} reads
  // "Run #12" + "2 artifact(s)" + time, hence "Run #122 artifact(s)...". With no artifacts the
  // count is left out altogether, giving just "Run #12". Metadata that is not JSON counts as none,
  // so neither box appears and nothing fails.
  const Case cases[] = {
      {"queued", false, std::nullopt, "replayRetry", false, "", ""},
      {"in_progress", false, std::nullopt, "smart_toyRun Now", false, "", ""},
      {"in_progress", true, std::nullopt, "hourglass_topRunning", false, "", ""},
      {"blocked", false, run_no_text, "replayRetry", true, "Run #12", ""},
      {"blocked", true, run_no_text, "hourglass_topRunning", true, "Run #12", ""},
      {"done", false, run, "replayRetry", false, "Run #122 artifact(s)2026-12-26 10:00:05", "All good."},
      {"done", false, one, "replayRetry", false, "Run #31 artifact(s)", "x"},
      {"done", false, manual, "replayRetry", false, "", "Marked done manually from the workspace."},
      {"done", false, std::string("{not json"), "replayRetry", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.generating ? " generating " : " ") + c.metadata.value_or("<none>"));
    WorkspaceHarness h;
    // The item is stored before mounting, so the first load already finds it and no loader restart
    // is needed.
    const int64_t id = h.add_work_item("Item", c.status, "p", c.metadata);
    h.mount();
    ASSERT_TRUE(h.wait([&] { return h.id("work-item-card").exists(); }));
    // Setting the workspace item is what opens the panel; the run state is set next to it, so the
    // wait below covers both changes.
    h.ws().workspace_work_item.set(listed(h, id));
    h.ws().is_generating.set(c.generating);
    ASSERT_TRUE(h.wait([&] { return h.id("work-item-workspace-panel").exists(); }));

    // The card and the panel have separate run buttons. Both are held to the same row, so a change
    // to the label or to the disabled rule has to reach both places.
    const auto card = h.id("work-item-card");
    EXPECT_EQ(card.find_by_test_id("work-item-run").text(), c.run_button);
    EXPECT_EQ(card.find_by_test_id("work-item-run").disabled(), c.generating);
    EXPECT_EQ(h.id("work-item-panel-run").text(), c.run_button);
    EXPECT_EQ(h.id("work-item-panel-run").disabled(), c.generating);
    // Only the run buttons ever wait for the engine.
    for (const char* other : {"work-item-panel-use", "work-item-copy-prompt", "work-item-mark-blocked",
                              "work-item-mark-done", "work-item-open", "work-item-use"}) {
      EXPECT_FALSE(h.id(other).disabled()) << other;
    }
    // The box depends on the status and not on the run: the row that is blocked and generating
    // still expects it, next to a button that reads "Running".
    EXPECT_EQ(h.id("work-item-blocked-resolution").exists(), c.blocked_box);
    const auto box = card.find_by_test_id("work-item-latest-run");
    EXPECT_EQ(box.exists(), !c.card_footer.empty());
    if (box.exists()) {
      // Parts that are absent add nothing, so the joined text checks which parts exist as well as
      // what they say and their order.
      std::string footer;
      for (const char* part : {"work-item-run-id", "work-item-artifact-count", "work-item-executed-at"}) {
        if (auto e = box.find_by_test_id(part)) footer += e.text();
      }
      EXPECT_EQ(footer, c.card_footer);
    }
    const auto result = h.id("work-item-latest-result");
    EXPECT_EQ(result.exists(), !c.panel_result.empty());
    if (result.exists()) {
      EXPECT_EQ(result.find_by_test_id("work-item-latest-text").text(), c.panel_result);
    }
    // The opened card says so; its current status button is the emerald one.
    EXPECT_EQ(card.find_by_test_id("work-item-open").text(), "visibilitySession Open");
    // Buttons are matched by their label, so the raw status goes through the same humanizing
    // first: "in_progress" has to become "In Progress" before it can equal a button's text. Every
    // button other than the current one must lack the class.
    for (const auto& b : h.all("work-item-status-button")) {
      EXPECT_EQ(b.has_class("bg-emerald-50"), b.text() == ui::humanize_label(c.status)) << b.text();
    }
  }
}

// Follows one item from its card to its opened panel, then uses the card and panel actions on it,
// and ends with a second item that has no history.
TEST(WorkItemViews, HeaderPillsAndTheTimeline) {
  WorkspaceHarness h;
  // The brief is three spaces, which counts as no brief, so the card must not make an element for
  // it. The last two values feed the domain and surface pills.
  const int64_t id = h.add_work_item("Vision task", "in_progress", "Look\n  closely.", std::nullopt, std::nullopt,
                                     "   ", "vision_model", "handoff");
  // Run, status and summary are left unset here, so this row covers an event for which the
  // timeline has to drop those parts.
  h.exec("INSERT INTO work_item_events (id, work_item_id, event_type, created_at) VALUES (1, " + std::to_string(id) +
         ", 'handoff_created', '2026-12-26 10:00:00')");
  // The run is inserted before the event that names it, so that the event's execution_run_id
  // points to an existing row.
  h.exec("INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (42, " +
         std::to_string(h.conversation) + ", 'q', 'completed')");
  h.exec(
      "INSERT INTO work_item_events (id, work_item_id, execution_run_id, event_type, status, summary, created_at) "
      "VALUES (2, " +
      std::to_string(id) +
      ", 42, 'run_completed', 'done', 'Line 1\nLine 2', '2026-12-26 "
      "10:00:01.5')");
  h.mount();
  ASSERT_TRUE(h.wait([&] { return h.id("work-item-card").exists(); }));
  EXPECT_FALSE(h.id("work-item-brief").exists());
  EXPECT_EQ(h.id("work-item-domain").text(), "Vision Model");
  EXPECT_EQ(h.id("work-item-surface-kind").text(), "Handoff");
  EXPECT_EQ(h.id("work-item-status-badge").text(), "In Progress");
  EXPECT_TRUE(h.id("work-item-status-badge").has_class("bg-blue-50"));

  // No events yet for an item nobody opened.
  h.ws().workspace_work_item.set(listed(h, id));
  ASSERT_TRUE(h.wait([&] { return h.all("work-item-event").size() == 2; }));
  EXPECT_EQ(h.id("work-item-prompt").text(), "Look\n  closely.");
  EXPECT_EQ(h.id("work-item-event-count").text(), "2 event(s)");
  // The newest event comes first: event 2, at 10:00:01.5, is at index 0 although it was inserted
  // last.
  const auto events = h.all("work-item-event");
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-type").text(), "Run Completed");
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-status").text(), "Done");
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-run").text(), "Run #42");
  // A fraction is padded to milliseconds, so ".5" is shown as ".500"; a time without a fraction,
  // as in the older event, gets none.
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-time").text(), "2026-12-26 10:00:01.500");
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-summary").text(), "Line 1\nLine 2");
  // An event with only its type and time.
  EXPECT_EQ(events[1].find_by_test_id("work-item-event-type").text(), "Handoff Created");
  EXPECT_FALSE(events[1].find_by_test_id("work-item-event-status").exists());
  EXPECT_FALSE(events[1].find_by_test_id("work-item-event-run").exists());
  EXPECT_FALSE(events[1].find_by_test_id("work-item-event-summary").exists());
  EXPECT_EQ(events[1].find_by_test_id("work-item-event-time").text(), "2026-12-26 10:00:00");

  // "Use in Composer" replaces a half-typed text and opens the item.
  h.ws().composer_prefill.set("half");
  // The item is closed first. Otherwise it would still be open from above, and the check after the
  // click would hold even if the button opened nothing.
  h.ws().workspace_work_item.set(std::nullopt);
  h.id("work-item-use").click();
  EXPECT_EQ(h.ws().composer_prefill.peek(), "Look\n  closely.");
  EXPECT_EQ(h.ws().workspace_work_item.peek()->id, id);
  h.id("work-item-copy-prompt").click();
  // Copying goes through a script sent to the host. The prompt is embedded there as a string
  // literal, so its line break must appear as a backslash and an n, not as a real break that would
  // split the literal.
  ASSERT_FALSE(h.host.scripts().empty());
  EXPECT_NE(h.host.scripts().back().find("Look\\n  closely."), std::string::npos) << h.host.scripts().back();

  // An item with no events.
  const int64_t bare = h.add_work_item("Bare", "queued");
  // The item was added after mounting, so the list has to be loaded again before listed() can find
  // it.
  h.ws().work_items_loader.restart();
  ASSERT_TRUE(h.wait([&] { return h.all("work-item-card").size() == 2; }));
  h.ws().workspace_work_item.set(listed(h, bare));
  ASSERT_TRUE(h.wait([&] { return h.id("work-item-event-count").text() == "0 event(s)"; }));
  EXPECT_TRUE(h.id("work-item-timeline-empty").exists());
}

// Checks which utility buttons the workbench offers, and in which order, then presses two of them.
// The kind decides between screenshot and read-file, a path that is not blank adds open and
// copy-path, content adds copy-content, and another selected artifact adds compare.
TEST(ArtifactViews, WorkbenchUtilitiesByKindPathContentAndSelection) {
  struct Case {
    const char* what;
    WorkspaceHarness::ArtifactSeed seed;
    bool another_selected;
    std::vector<std::string> buttons;
  };
  // The first path starts with a space and still counts as a path, while the second is only spaces
  // and counts as none. That second row keeps read-file, which shows that this button follows the
  // kind and not the path.
  const Case cases[] = {
      {"image with a path",
       {.kind = "image", .label = "s.png", .file_path = " /x/s.png"},
       false,
       {"utility-toggle", "utility-summarize", "utility-screenshot", "utility-open", "utility-copy-path"}},
      {"file, blank path, content",
       {.kind = "file", .label = "f", .file_path = "   ", .content = "Hello"},
       false,
       {"utility-toggle", "utility-summarize", "utility-read-file", "utility-copy-content"}},
      {"link with nothing", {.kind = "link", .label = "l"}, false, {"utility-toggle", "utility-summarize"}},
      {"file with another selected",
       {.kind = "file", .label = "f", .file_path = "/x/f.pdf"},
       true,
       {"utility-toggle", "utility-summarize", "utility-read-file", "utility-compare", "utility-open",
        "utility-copy-path"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceHarness h;
    const int64_t id = h.add_artifact(c.seed);
    // The second artifact exists in each row, so the compare button can only be explained by the
    // selection, not by there being something to compare with.
    const int64_t other = h.add_artifact({.kind = "note", .label = "Other note"});
    h.mount();
    ASSERT_TRUE(h.wait([&] { return h.all("artifact-card").size() == 2; }));
    // Must come before the artifact is opened, because the starting mode is chosen from the
    // selection at that moment.
    if (c.another_selected) h.ws().selected_artifacts.set({listed_artifact(h, other)});
    h.ws().workspace_artifact.set(listed_artifact(h, id));
    ASSERT_TRUE(h.wait([&] { return h.id("workbench-utilities").exists(); }));
    EXPECT_EQ(test_ids_in(h.id("workbench-utilities")), c.buttons);
    // The first surface mode and the compare button follow the selection at opening.
    const auto modes = h.all("surface-mode-button");
    // Another selected artifact adds one mode to the usual three.
    EXPECT_EQ(modes.size(), c.another_selected ? 4u : 3u);
    // Finding the title at position 0 means the surface's text begins with it, so a mention of it
    // further down would not pass.
    EXPECT_EQ(h.id("artifact-task-surface").text().find(c.another_selected ? "Compare Surface" : "Summary Surface"),
              0u);
    if (c.another_selected) {
      EXPECT_EQ(h.id("surface-also-selected").text(), "Other note");
    }

    // The typed text is there to be replaced: summarizing sets the composer to its own prompt
    // instead of adding to what was typed.
    h.ws().composer_prefill.set("typed");
    h.id("utility-summarize").click();
    EXPECT_EQ(h.ws().composer_prefill.peek(), "Summarize the selected artifact and tell me what matters most.");
    // Only the rows with a usable path have this button, so the optional path read below holds a
    // value whenever the branch runs.
    if (auto open = h.id("utility-open")) {
      open.click();
      ASSERT_EQ(h.opened_paths.size(), 1u);
      // For the first row this expects " /x/s.png" with its leading space: trimming is used to
      // decide whether there is a path, but the stored path is what gets opened.
      EXPECT_EQ(h.opened_paths[0], *c.seed.file_path);  // untrimmed
    }
  }
}

// Toggles artifacts from cards and from the workbench, which act on one shared selection. An
// artifact is added at the end and taken out from wherever it stands, so selecting it again moves
// it behind the others.
TEST(ArtifactViews, SelectionTogglesKeepOrderAndShowOnCardAndWorkbench) {
  WorkspaceHarness h;
  // The newer artifact is listed first, so A is card 0 and B is card 1 for the whole test;
  // toggling does not reorder the cards.
  const int64_t a = h.add_artifact({.kind = "file", .label = "A", .created_at = "2026-12-26 09:00:00"});
  const int64_t b = h.add_artifact({.kind = "file", .label = "B", .created_at = "2026-12-26 08:00:00"});
  h.mount();
  ASSERT_TRUE(h.wait([&] { return h.all("artifact-card").size() == 2; }));
  auto ids = [&] {
    std::vector<int64_t> out;
    for (const auto& r : h.ws().selected_artifacts.peek()) out.push_back(r.id);
    return out;
  };
  // Looks the card up again for each click, so the click goes to the card as it is currently
  // shown.
  auto toggle = [&](size_t card) { h.all("artifact-card")[card].find_by_test_id("artifact-toggle").click(); };
  toggle(0);
  toggle(1);
  EXPECT_EQ(ids(), (std::vector<int64_t>{a, b}));
  // Starting from {a, b}, this removes A and leaves {b}; the next click on the same card appends
  // A, giving {b, a} and not the first order.
  toggle(0);
  EXPECT_EQ(ids(), (std::vector<int64_t>{b}));
  toggle(0);
  EXPECT_EQ(ids(), (std::vector<int64_t>{b, a}));
  EXPECT_EQ(h.all("artifact-card")[0].find_by_test_id("artifact-toggle").text(), "task_altSelected for Next Prompt");

  // Opening from a card highlights it; the workbench agrees on the selection.
  h.all("artifact-card")[1].find_by_test_id("artifact-open-session").click();
  ASSERT_TRUE(h.wait([&] { return h.id("artifact-workbench-panel").exists(); }));
  EXPECT_EQ(h.id("artifact-workbench-label").text(), "B");
  EXPECT_EQ(h.all("artifact-card")[1].find_by_test_id("artifact-open-session").text(), "visibilitySession Open");
  EXPECT_TRUE(h.all("artifact-card")[1].has_class("bg-blue-50/60"));
  EXPECT_EQ(h.id("utility-toggle").text(), "task_altSelected for Prompt");
  // The workbench button acts on the opened artifact, B, so {b, a} becomes {a}, and B's card must
  // change its label without having been clicked.
  h.id("utility-toggle").click();
  EXPECT_EQ(ids(), (std::vector<int64_t>{a}));
  EXPECT_EQ(h.all("artifact-card")[1].find_by_test_id("artifact-toggle").text(), "add_circleUse in Next Prompt");
  // Compare was the first mode; the selection shrank, so the surface says what is missing.
  ASSERT_TRUE(h.wait([&] { return h.id("surface-compare-note").exists() || h.id("surface-also-selected").exists(); }));
}

// An image is shown as a data URL built from the file's content, once on the card and once on the
// workbench. A row with an empty src_start expects the unavailable note in both places and no img
// element at all.
TEST(ArtifactViews, PreviewsReadOnlyProducedNonEmptyImages) {
  struct Case {
    const char* what;
    WorkspaceHarness::ArtifactSeed seed;
    std::string src_start;  // empty: "Image preview unavailable."
  };
  // A given image type is used as it stands, even for other bytes: the PNG file declared as
  // image/jpeg gets a jpeg URL. Without a type, this file is shown as image/png. A type that is
  // not an image gives no preview, although the same file works in other rows.
  const Case cases[] = {
      {"png",
       {.kind = "image", .label = "a", .file_path = "assets/exports/a.png", .content_type = "image/png"},
       "data:image/png;base64,iVBORw0KGg"},
      {"jpeg",
       {.kind = "image", .label = "b", .file_path = "assets/exports/a.png", .content_type = "image/jpeg"},
       "data:image/jpeg;base64,"},
      {"no content type",
       {.kind = "image", .label = "c", .file_path = "assets/exports/a.png"},
       "data:image/png;base64,"},
      {"no path", {.kind = "image", .label = "d"}, ""},
      {"empty file", {.kind = "image", .label = "e", .file_path = "assets/exports/empty.png"}, ""},
      {"missing file", {.kind = "image", .label = "f", .file_path = "assets/exports/gone.png"}, ""},
      {"not a produced file", {.kind = "image", .label = "g", .file_path = "/etc/hostname"}, ""},
      {"a page as content type",
       {.kind = "image", .label = "h", .file_path = "assets/exports/a.png", .content_type = "text/html"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceHarness h;
    // The eight signature bytes encode to text starting with "iVBORw0KGg". Those ten characters
    // carry 60 bits, so they lie wholly within the 64 bits of the signature and do not depend on
    // "rest".
    h.dir.write("assets/exports/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    h.dir.write("assets/exports/empty.png", "");
    const int64_t id = h.add_artifact(c.seed);
    h.mount();
    ASSERT_TRUE(h.wait([&] { return h.id("artifact-card").exists(); }));
    h.ws().workspace_artifact.set(listed_artifact(h, id));
    // The comma expression lets the host finish its pending work on each poll and then returns
    // only whether the panel exists.
    ASSERT_TRUE(h.wait([&] { return h.host.run_until_settled(), h.id("artifact-workbench-panel").exists(); }));
    // Opening the panel may start more work, so the host settles once more. Without this, a row
    // that expects no image could be checked before a preview had its chance to appear.
    h.host.run_until_settled();
    const auto images = h.host.find_all_by_tag("img");
    if (c.src_start.empty()) {
      EXPECT_TRUE(images.empty());
      EXPECT_EQ(h.all("artifact-preview-unavailable").size(), 2u);  // card and workbench
    } else {
      ASSERT_EQ(images.size(), 2u);
      for (const auto& img : images) {
        EXPECT_TRUE(img.attr("src").value_or("").starts_with(c.src_start)) << img.attr("src").value_or("");
        EXPECT_EQ(img.attr("alt"), c.seed.label);
      }
    }
  }
}

// Begins with an empty list, then adds three artifacts that each lack something, and checks that a
// card leaves out the parts it has no value for.
TEST(ArtifactViews, CardsByKindAndWhatTheyHold) {
  WorkspaceHarness h;
  h.mount();
  ASSERT_TRUE(h.wait([&] { return h.id("recent-artifacts-empty").exists(); }));
  EXPECT_FALSE(h.id("artifact-card").exists());

  // The kind is matched exactly: "Image" with a capital is not "image", so the card falls back to
  // the "Note" badge and tries no preview, yet still shows and opens its path.
  h.add_artifact(
      {.kind = "Image", .label = "capital", .file_path = "assets/exports/a.png", .created_at = "2026-12-26 09:05:00"});
  // Path and domain hold only spaces, which must count as absent: no open button and no domain
  // pill, while the content still shows with its line break.
  h.add_artifact({.kind = "record",
                  .label = "rec",
                  .file_path = "  ",
                  .content = "Line 1\nLine 2",
                  .domain = "  ",
                  .created_at = "2026-12-26 09:04:00"});
  h.add_artifact({.kind = "link",
                  .label = "bare",
                  .domain = "web_research",
                  .step_text = "find it",
                  .created_at = "2026-12-26 09:03:07"});
  // The list was already loaded while empty, so the new rows need a reload to show up.
  h.ws().artifacts_loader.restart();
  ASSERT_TRUE(h.wait([&] { return h.all("artifact-card").size() == 3; }));
  // Cards come newest first, which is why the times fall from 09:05 to 09:03 in the order of
  // insertion and the indexes below match it.
  const auto cards = h.all("artifact-card");
  EXPECT_EQ(cards[0].find_by_test_id("artifact-kind-badge").text(), "Note");
  EXPECT_FALSE(cards[0].find_by_test_id("artifact-preview-unavailable").exists());
  EXPECT_EQ(cards[0].find_by_test_id("artifact-path").text(), "assets/exports/a.png");
  EXPECT_EQ(cards[1].find_by_test_id("artifact-kind-badge").text(), "Record");
  EXPECT_TRUE(cards[1].find_by_test_id("artifact-kind-badge").has_class("bg-amber-50"));
  EXPECT_FALSE(cards[1].find_by_test_id("artifact-open-path").exists());
  EXPECT_FALSE(cards[1].find_by_test_id("artifact-domain").exists());
  EXPECT_EQ(cards[1].find_by_test_id("artifact-content").text(), "Line 1\nLine 2");
  cards[1].find_by_test_id("artifact-copy-content").click();
  EXPECT_NE(h.host.scripts().back().find("Line 1\\nLine 2"), std::string::npos);
  // With neither path nor content there is nothing for a body to hold, so the card has no body
  // element, though the pill, step text and time remain.
  EXPECT_FALSE(cards[2].find_by_test_id("artifact-card-body").exists());
  EXPECT_EQ(cards[2].find_by_test_id("artifact-domain").text(), "Web Research");
  EXPECT_EQ(cards[2].find_by_test_id("artifact-step-text").text(), "find it");
  // Cards show the time to the minute: 09:03:07 becomes 09:03, cut and not rounded.
  EXPECT_EQ(cards[2].find_by_test_id("artifact-created-at").text(), "2026-12-26 09:03");
  cards[0].find_by_test_id("artifact-open-path").click();
  EXPECT_EQ(h.opened_paths, std::vector<std::string>{"assets/exports/a.png"});
}

// Puts markup into the free text fields of a work item, its run, its event and an artifact, then
// checks that each field shows it character for character and that no element came out of it.
TEST(Views, HostileTextsShowLiterally) {
  // Besides tags and both kinds of quote, the text holds a ready-made "&amp;". It must be shown as
  // those five characters: decoding it to "&" or escaping it twice would both change the text.
  const std::string hostile = "<b>bold</b><img src=x onerror=alert(1)>\"'&amp;";
  WorkspaceHarness h;
  const std::string meta = write_work_item_runtime_metadata(7, hostile, {}, hostile, hostile);
  const int64_t id = h.add_work_item(hostile, "blocked", hostile, meta, std::nullopt, hostile, hostile, hostile);
  // The single quote is doubled for SQL, so the stored summary equals the hostile string and can
  // be compared with it like the other fields.
  h.exec("INSERT INTO work_item_events (id, work_item_id, event_type, status, summary) VALUES (1, " +
         std::to_string(id) + ", 'x', 'y', '" + std::string("<b>bold</b><img src=x onerror=alert(1)>\"''&amp;") + "')");
  // The kind is "file" and not "image", so no card has a reason to make an img element and one
  // found below could only come from the text.
  const int64_t a = h.add_artifact({.kind = "file",
                                    .label = hostile,
                                    .file_path = hostile,
                                    .content = hostile,
                                    .domain = hostile,
                                    .step_text = hostile});
  h.mount();
  ASSERT_TRUE(h.wait([&] { return h.id("work-item-card").exists() && h.id("artifact-card").exists(); }));
  h.ws().workspace_work_item.set(listed(h, id));
  h.ws().workspace_artifact.set(listed_artifact(h, a));
  ASSERT_TRUE(h.wait([&] { return h.id("work-item-event").exists() && h.id("artifact-workbench-panel").exists(); }));
  // The execution time is among these fields, so a value that is no timestamp must be shown
  // unchanged instead of being dropped or reformatted.
  for (const char* field :
       {"work-item-title", "work-item-brief", "work-item-excerpt", "work-item-executed-at", "work-item-panel-title",
        "work-item-prompt", "work-item-latest-text", "work-item-event-summary", "artifact-label", "artifact-path",
        "artifact-step-text", "artifact-workbench-label", "surface-working-from"}) {
    EXPECT_EQ(h.id(field).text(), hostile) << field;
  }
  // Equal text alone would not rule out stray elements elsewhere on the page, so the whole host is
  // searched for the two tags.
  EXPECT_TRUE(h.host.find_all_by_tag("b").empty());
  EXPECT_TRUE(h.host.find_all_by_tag("img").empty());
}

}  // namespace
}  // namespace kestrune::screens::work_items
