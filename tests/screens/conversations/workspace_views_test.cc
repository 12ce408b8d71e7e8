// The workspace views in the in-process host: the session deck and its tabs,
// the workboard, the registry panel, the chosen-artifact strip and its cards;
// and the workspace loaders on a real migrated database.
#include "fixtures/temp_dir.h"
#include "fixtures/test_store.h"
#include "screens/conversations/artifacts/artifact_workspace.h"
#include "screens/conversations/work_panels/registry_panel.h"
#include "screens/conversations/work_panels/session_deck.h"
#include "screens/conversations/work_panels/workboard.h"
#include "screens/conversations/work_panels/workspace_loaders.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrune::screens::conversations {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Drives the workspace panels through an in-process host and runs their loaders against a migrated
// database. DeckHost stands in for the chat screen: it makes the signals, hands them to the panels
// and leaves them reachable, so that tests can click in the rendered tree and then read the
// signals, or set a signal and read the tree. Its data is static, so the Deck fixture refills it
// before each test, and a test must make its own changes before mounting. Tests outside the
// fixture call pure functions, mount a panel alone, or run loaders to completion with run_load.
backend::ArtifactRecord artifact(int64_t id, std::string kind = "record", std::string label = "") {
  backend::ArtifactRecord a;
  a.id = id;
  a.kind = std::move(kind);
  a.label = label.empty() ? "Artifact label " + std::to_string(id) : label;
  return a;
}

// The id matters more than the rest, since sessions, cards and events find their item by it.
backend::WorkItemRecord work_item(int64_t id, std::string title, std::string status = "queued") {
  backend::WorkItemRecord w;
  w.id = id;
  w.title = std::move(title);
  w.status = std::move(status);
  return w;
}

// Turns selections into keys such as "artifact:3" and "work-item:9", so that a failed comparison
// prints something readable.
std::vector<std::string> keys(const std::vector<WorkspaceSelection>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(workspace_selection_key(s));
  return out;
}

// A host owning the workspace signals, as the chat screen does.
struct DeckHost {
  // These are static because the host mounts Render as a plain function without arguments. They
  // outlive a single test, so whatever one test leaves here must be reset by the next SetUp.
  static inline std::vector<backend::ArtifactRecord> artifacts;
  static inline std::vector<backend::WorkItemRecord> items;
  static inline std::vector<WorkspaceSelection> initial;
  static inline std::optional<std::string> initial_key;
  // Optional because the state needs a database to be built, which only exists once the fixture
  // does. Render dereferences it, so it must be filled before mounting.
  static inline std::optional<WorkspaceState> ws;
  static ui::Element Render() {
    // Every signal is put into ws before the panels below receive *ws; a panel built earlier would
    // be given a bundle with unset signals.
    ws->open_sessions = ui::use_signal<std::vector<WorkspaceSelection>>(initial);
    ws->active_session_key = ui::use_signal<std::optional<std::string>>(initial_key);
    ws->workspace_work_item = ui::use_signal<std::optional<backend::WorkItemRecord>>();
    ws->workspace_artifact = ui::use_signal<std::optional<backend::ArtifactRecord>>();
    ws->selected_artifacts = ui::use_signal<std::vector<backend::ArtifactRecord>>();
    ws->composer_prefill = ui::use_signal<std::optional<std::string>>();
    // The rest of the bundle, as the screen makes it: the work-item and artifact views read it.
    ws->selected_conversation_id = ui::use_signal<std::optional<int64_t>>();
    ws->message_list = ui::use_signal<std::vector<backend::MessageRecord>>();
    ws->pending_user_message = ui::use_signal<std::optional<PendingUserMessage>>();
    ws->is_generating = ui::use_signal<bool>(false);
    ws->work_item_run = ui::use_signal<std::optional<RunningWorkItem>>();
    ws->selected_trace_run_id = ui::use_signal<std::optional<int64_t>>();
    ws->runs = ui::use_signal<std::optional<std::vector<backend::ExecutionRunRecord>>>();
    ws->events = ui::use_signal<std::optional<std::vector<backend::ExecutionEventRecord>>>();
    // Seeded from the same static lists that go to the panels as props, so both sources agree on
    // the first render.
    ws->artifacts = ui::use_signal<std::optional<std::vector<backend::ArtifactRecord>>>(artifacts);
    ws->work_items = ui::use_signal<std::optional<std::vector<backend::WorkItemRecord>>>(items);
    ws->work_item_events = ui::use_signal<std::optional<std::vector<backend::WorkItemEventRecord>>>();
    ws->refresh_tick = ui::use_signal<uint64_t>(0);
    // Reading open_sessions() here ties the whole host to that signal: setting it runs Render
    // again, which also passes on the current static lists.
    return ui::div(
        ui::component(WorkspaceSessionDeck, WorkspaceSessionDeckProps{ws->open_sessions(), artifacts, items, *ws, {}}),
        ui::component(WorkboardPanel, WorkboardPanelProps{items, *ws}),
        ui::component(ArtifactWorkspaceSurface, ArtifactWorkspaceSurfaceProps{*ws}));
  }
};

// Gives each test three open sessions, artifact 3, work item 9 and artifact 5, in that tab order,
// with matching rows and no active key. Mounting is left to the test so that it can change this
// data first.
class Deck : public ::testing::Test {
 protected:
  void SetUp() override {
    DeckHost::ws.emplace(db);
    DeckHost::artifacts = {artifact(3, "record", "Totals"), artifact(5, "image", "Shot")};
    DeckHost::items = {work_item(9, "Verify Q4", "in_progress")};
    DeckHost::initial = {WorkspaceSelection::artifact(3), WorkspaceSelection::work_item(9),
                         WorkspaceSelection::artifact(5)};
    DeckHost::initial_key.reset();
  }
  void TearDown() override {
    // Work still in flight finishes while the tree and ws exist. Only then is the tree unmounted,
    // and ws goes last because the rendered panels use its signals.
    host.run_until_settled();
    host.unmount();
    DeckHost::ws.reset();
  }
  void mount() { host.mount(ui::component(&DeckHost::Render)); }
  // Collects the labels of the tabs marked active, so an empty result means that no tab is active
  // and two entries would expose a double highlight.
  std::vector<std::string> active_tabs() {
    std::vector<std::string> out;
    for (auto& t : host.find_all_by_test_id("session-tab")) {
      if (t.attr("data-active") == "true") out.push_back(t.find_by_test_id("session-tab-label").text());
    }
    return out;
  }
  // The order of these three members matters. The database file lies in dir, so dir is made first;
  // destruction runs backwards, so the host goes before the database and the directory goes last.
  testing::TempDir dir;
  db::Database db = testing::open_migrated_database(dir.path() / "kestrune.db");
  ui::TestHost host;
};

TEST_F(Deck, ActiveKeyResolutionAndTabLabels) {
  // Without a key the first session is chosen, and without sessions there is nothing to choose. A
  // key that is set comes back as it is, even "x", which names no session.
  EXPECT_EQ(resolve_active_session_key(std::nullopt, {}), std::nullopt);
  EXPECT_EQ(resolve_active_session_key(std::nullopt, DeckHost::initial), "artifact:3");
  EXPECT_EQ(resolve_active_session_key("x", DeckHost::initial), "x");

  mount();
  EXPECT_EQ(host.find_by_test_id("session-count").text(), "3 open");
  // No key was set, so the deck itself fell back to the first session, artifact 3, whose label is
  // Totals.
  EXPECT_THAT(active_tabs(), ElementsAre("Totals"));
  EXPECT_EQ(host.find_by_test_id("artifact-workbench-label").text(), "Totals");
  host.find_all_by_test_id("session-tab-label")[1].click();
  EXPECT_EQ(DeckHost::ws->active_session_key.peek(), "work-item:9");
  EXPECT_THAT(active_tabs(), ElementsAre("Verify Q4"));
  EXPECT_TRUE(host.find_by_test_id("work-item-workspace-panel"));
  EXPECT_FALSE(host.find_by_test_id("artifact-workbench-panel"));

  // A key naming no open session: no tab is active and no panel shows.
  DeckHost::ws->active_session_key.set("work-item:77");
  host.run_until_idle();
  EXPECT_TRUE(active_tabs().empty());
  EXPECT_FALSE(host.find_by_test_id("work-item-workspace-panel"));
  // The unavailable box is for an open session whose row is gone. Here there is no such session at
  // all, so even that box must be missing.
  EXPECT_FALSE(host.find_by_test_id("session-unavailable"));
}

TEST_F(Deck, ClosingATabMovesTheActiveKeyToTheFirstOther) {
  struct Case {
    std::optional<std::string> active;
    size_t close;
    std::vector<std::string> left;
    std::optional<std::string> active_after;
  };
  // The key moves only when the active tab is closed, and then to the first tab left rather than
  // to the neighbour: closing artifact:5 at index 2 activates artifact:3. A key that was not set
  // stays unset.
  const Case cases[] = {
      {"artifact:3", 0, {"work-item:9", "artifact:5"}, "work-item:9"},
      {"artifact:3", 1, {"artifact:3", "artifact:5"}, "artifact:3"},
      {"artifact:5", 2, {"artifact:3", "work-item:9"}, "artifact:3"},
      {std::nullopt, 1, {"artifact:3", "artifact:5"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.close);
    // Each turn starts with new state and a new mount, so that the signals take this row's key and
    // the tabs closed in the previous turn are back.
    DeckHost::ws.emplace(db);
    DeckHost::initial_key = c.active;
    mount();
    host.find_all_by_test_id("session-tab-close")[c.close].click();
    EXPECT_EQ(keys(DeckHost::ws->open_sessions.peek()), c.left);
    EXPECT_EQ(DeckHost::ws->active_session_key.peek(), c.active_after);
    host.run_until_settled();
    host.unmount();
  }
  DeckHost::ws.emplace(db);
  DeckHost::initial = {WorkspaceSelection::work_item(9)};
  DeckHost::initial_key = "work-item:9";
  mount();
  host.find_by_test_id("session-tab-close").click();
  EXPECT_TRUE(DeckHost::ws->open_sessions.peek().empty());
  // With no other tab to move to, the key is cleared and does not go on naming the closed session.
  EXPECT_EQ(DeckHost::ws->active_session_key.peek(), std::nullopt);
  EXPECT_EQ(host.find_by_test_id("session-count").text(), "0 open");
}

TEST_F(Deck, RowsThatLeftTheListsShowTheUnavailableBoxes) {
  // Only the rows go; the three sessions stay open. Their tabs can no longer take a title from a
  // row and fall back to the kind and id.
  DeckHost::artifacts.clear();
  DeckHost::items.clear();
  DeckHost::initial_key = "work-item:9";
  mount();
  const auto labels = host.find_all_by_test_id("session-tab-label");
  EXPECT_EQ(labels[0].text(), "Artifact 3");
  EXPECT_EQ(labels[1].text(), "Work Item 9");
  EXPECT_EQ(host.find_by_test_id("session-unavailable").text(),
            "This work item is no longer available in the current conversation state.");
  DeckHost::ws->active_session_key.set("artifact:5");
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("session-unavailable").text(),
            "This artifact is no longer available in the current conversation state.");
  EXPECT_EQ(host.find_by_test_id("workboard-empty").text(),
            "No work items yet. Create one from an artifact surface to turn a prompt into a tracked unit of work.");
}

TEST_F(Deck, WorkboardCardsHighlightTheOpenWorkItem) {
  DeckHost::items = {work_item(9, "Verify Q4"), work_item(10, "Draft")};
  mount();
  auto cards = host.find_all_by_test_id("work-item-card");
  ASSERT_EQ(cards.size(), 2u);
  // Item 9 has an open tab, but artifact 3 is the active one, so its card starts without the
  // highlight.
  EXPECT_EQ(*cards[0].attr("data-selected"), "false");
  cards[1].find_by_test_id("work-item-open").click();
  // The cards are looked up again so that the checks read the tree as it stands after the click.
  cards = host.find_all_by_test_id("work-item-card");
  EXPECT_EQ(*cards[0].attr("data-selected"), "false");
  EXPECT_EQ(*cards[1].attr("data-selected"), "true");
  EXPECT_TRUE(cards[1].has_class("border-violet-300"));
}

TEST_F(Deck, EachWorkItemTabCountsItsOwnEvents) {
  // Parents come before children: the conversation, then the two items, then events that refer to
  // them. Item 10 gets five events, 401 to 405, and item 9 gets one, so the two counts cannot be
  // confused.
  std::string sql =
      "INSERT INTO conversations (id, title) VALUES (1, 'c');"
      "INSERT INTO work_items (id, conversation_id, title, prompt) VALUES (9, 1, 'Verify Q4', 'p'),"
      " (10, 1, 'Draft', 'p');";
  for (int i = 1; i <= 5; ++i) {
    sql += "INSERT INTO work_item_events (id, work_item_id, event_type, status, summary) VALUES (" +
           std::to_string(400 + i) + ", 10, 'note', 'queued', 'event " + std::to_string(i) + "');";
  }
  sql +=
      "INSERT INTO work_item_events (id, work_item_id, event_type, status, summary) VALUES (420, 9, 'note', "
      "'queued', 'only one');";
  db.call([&](db::Connection& c) { ASSERT_TRUE(c.exec(sql)); });
  DeckHost::items = {work_item(9, "Verify Q4"), work_item(10, "Draft")};
  DeckHost::initial = {WorkspaceSelection::work_item(9), WorkspaceSelection::work_item(10)};
  DeckHost::initial_key = "work-item:10";
  mount();
  // Item 9 is the opened one and its events are the screen's (one); tab 10 is not opened.
  DeckHost::ws->workspace_work_item.set(work_item(9, "Verify Q4"));
  // One default record is enough, since only the length of the screen's list counts here. Tab 10
  // must not show this list, which belongs to item 9.
  DeckHost::ws->work_item_events.set(std::vector<backend::WorkItemEventRecord>(1));
  struct Case {
    const char* key;
    const char* count;
  };
  // Tab 10 is visited twice with tab 9 in between, so a count carried over from the tab before
  // would be caught in either direction.
  const Case cases[] = {{"work-item:10", "5 event(s)"}, {"work-item:9", "1 event(s)"}, {"work-item:10", "5 event(s)"}};
  for (const auto& c : cases) {
    DeckHost::ws->active_session_key.set(c.key);
    // The count may appear only after a load, so the test waits for it. The lambda first checks
    // that the element exists, because it can be missing while the panel changes.
    ASSERT_TRUE(host.run_until([&] {
      auto count = host.find_by_test_id("work-item-event-count");
      return count && count.text() == c.count;
    })) << c.key
        << ": " << host.html();
  }
  // The last row left tab 10 active, so its five events must be drawn and not just counted.
  EXPECT_EQ(host.find_all_by_test_id("work-item-event").size(), 5u);

  // A new event of the tab's item shows on the next refresh.
  db.call([&](db::Connection& c) {
    ASSERT_TRUE(
        c.exec("INSERT INTO work_item_events (id, work_item_id, event_type, status, summary) VALUES (430, 10, "
               "'note', 'queued', 'event 6');"));
  });
  // The insert bypasses the screen, which cannot notice it by itself. Moving the tick from its
  // starting 0 is what makes the view read again.
  DeckHost::ws->refresh_tick.set(1);
  ASSERT_TRUE(host.run_until([&] { return host.find_by_test_id("work-item-event-count").text() == "6 event(s)"; }));
}

TEST(HeldBoardOrder, CardsKeepTheirPlacesWhileHeld) {
  struct Case {
    std::vector<int64_t> listed;  // the stored order, as the list now reads
    std::vector<int64_t> held;
    std::vector<int64_t> want;
  };
  // Held ids that are still listed come first, in held order, and the other items follow. In the
  // last row the held ids 1 and 2 match no item, so holding them creates no card.
  const Case cases[] = {
      {{3, 1, 2}, {}, {3, 1, 2}},               // nothing held: the stored order
      {{2, 1, 3}, {1, 2, 3}, {1, 2, 3}},        // a re-sort under the pointer does not move a card
      {{4, 1, 2, 3}, {1, 2, 3}, {1, 2, 3, 4}},  // a new item joins at the end
      {{3, 1}, {1, 2, 3}, {1, 3}},              // a removed item leaves its gap closed
      {{}, {1, 2}, {}},
  };
  for (const auto& c : cases) {
    std::vector<backend::WorkItemRecord> items;
    for (int64_t id : c.listed) items.push_back(work_item(id, "w"));
    std::vector<int64_t> got;
    // The result holds pointers to records, so the ids are copied out while items is still in
    // scope.
    for (const auto* item : held_board_order(items, c.held)) got.push_back(item->id);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Deck, WorkboardCardsStayPutUnderThePointer) {
  DeckHost::items = {work_item(9, "Verify Q4"), work_item(10, "Draft"), work_item(11, "Ship")};
  DeckHost::initial = {};
  mount();
  // Reads the tree anew on each call, so the same lambda serves before, during and after the
  // hover.
  auto titles = [&] {
    std::vector<std::string> out;
    for (auto& card : host.find_all_by_test_id("work-item-card"))
      out.push_back(card.find_by_test_id("work-item-title").text());
    return out;
  };
  ASSERT_THAT(titles(), ElementsAre("Verify Q4", "Draft", "Ship"));
  auto board = host.find_by_test_id("workboard");
  ui::Event enter;
  enter.type = ui::EventType::kMouseEnter;
  // From here the board holds the order 9, 10, 11 that is on show.
  board.fire(enter);
  // A run moves "Ship" to the top of the stored order while the pointer is on the board.
  DeckHost::items = {work_item(11, "Ship", "in_progress"), work_item(9, "Verify Q4"), work_item(10, "Draft")};
  DeckHost::ws->open_sessions.set({});  // renders the host again with the new list
  host.run_until_idle();
  EXPECT_THAT(titles(), ElementsAre("Verify Q4", "Draft", "Ship"));
  ui::Event leave;
  leave.type = ui::EventType::kMouseLeave;
  host.find_by_test_id("workboard").fire(leave);
  // Leaving drops the held order. This also proves that the new list did reach the board, because
  // Ship comes first only in that list; the check above would pass without it.
  EXPECT_THAT(titles(), ElementsAre("Ship", "Verify Q4", "Draft"));
}

// A long workboard shows its first three cards; the rest come and go by the button under them.
TEST_F(Deck, WorkboardShowsItsFirstCardsAndTheRestOnRequest) {
  struct Case {
    int items;
    std::size_t shown;
    const char* button;  // empty: none
  };
  // With exactly three items nothing is hidden, so there is no button. With five, three are shown
  // and the label counts the other two.
  const Case cases[] = {{2, 2, ""}, {3, 3, ""}, {5, 3, "Show all (2 more)"}};
  for (const auto& c : cases) {
    DeckHost::items.clear();
    for (int i = 1; i <= c.items; ++i) DeckHost::items.push_back(work_item(i, "Item " + std::to_string(i)));
    DeckHost::initial.clear();
    mount();
    EXPECT_EQ(host.find_all_by_test_id("work-item-card").size(), c.shown) << c.items;
    auto more = host.find_by_test_id("show-more");
    // An empty label in the table means that no button is expected, so its presence is compared
    // with whether the label has a first character.
    ASSERT_EQ(static_cast<bool>(more), *c.button != '\0') << c.items;
    if (more) {
      EXPECT_EQ(more.text(), c.button);
      more.click();
      host.run_until_settled();
      EXPECT_EQ(host.find_all_by_test_id("work-item-card").size(), static_cast<std::size_t>(c.items));
      EXPECT_EQ(host.find_by_test_id("show-more").text(), "Show fewer");
      host.find_by_test_id("show-more").click();
      host.run_until_settled();
      EXPECT_EQ(host.find_all_by_test_id("work-item-card").size(), c.shown);
    }
    // The loop mounts once per row, so each turn has to take its tree down before the next one
    // changes the items.
    host.unmount();
  }
}

TEST_F(Deck, ArtifactCardsAndTheSurface) {
  DeckHost::initial.clear();
  mount();
  EXPECT_FALSE(host.find_by_test_id("artifact-surface"));
  // This record is put into the list twice below, at both ends, so that removal by id can be told
  // apart from removal by position.
  auto with_domain = artifact(1, "record");
  with_domain.domain = "data_analysis";
  with_domain.content = "line one\nline two";
  // A domain and a content of spaces only count as missing: the card shows "general" and the
  // fallback sentence instead of blank areas.
  auto blank = artifact(2, "text");
  blank.domain = "  ";
  blank.content = " ";
  auto image = artifact(3, "image");  // no content type, no file: no preview
  // The only one of these records with a file path, so the path check below must be reading this
  // card.
  auto capital = artifact(4, "Image");
  capital.file_path = "out/a.png";
  // Setting the signal is what brings up the surface, which was absent while nothing was chosen.
  // The cards keep this order, and the index-based checks rely on it.
  DeckHost::ws->selected_artifacts.set({with_domain, blank, image, capital, with_domain});
  host.run_until_settled();
  const auto domains = host.find_all_by_test_id("artifact-card-domain");
  ASSERT_EQ(domains.size(), 5u);
  EXPECT_EQ(domains[0].text(), "data analysis");
  EXPECT_EQ(domains[1].text(), "general");
  EXPECT_EQ(host.find_all_by_test_id("artifact-card-kind")[0].text(), "RECORD");
  EXPECT_EQ(host.find_by_test_id("artifact-card-content").text(), "line one\nline two");
  EXPECT_EQ(host.find_by_test_id("artifact-card-fallback").text(),
            "This artifact is selected as context for the next task.");
  EXPECT_EQ(host.find_by_test_id("artifact-card-no-preview").text(), "Image preview unavailable.");
  EXPECT_EQ(host.find_by_test_id("artifact-card-path").text(), "out/a.png");

  // Removing by id removes both entries of the artifact chosen twice.
  host.find_all_by_test_id("artifact-card-remove")[0].click();
  std::vector<int64_t> ids;
  for (const auto& a : DeckHost::ws->selected_artifacts.peek()) ids.push_back(a.id);
  EXPECT_THAT(ids, ElementsAre(2, 3, 4));
  host.find_by_test_id("artifact-clear").click();
  EXPECT_TRUE(DeckHost::ws->selected_artifacts.peek().empty());
  EXPECT_FALSE(host.find_by_test_id("artifact-surface"));
}

TEST_F(Deck, ImagePreviewsReadOnlyProducedNonEmptyFiles) {
  // The artifacts carry relative paths, so the working directory has to be the temporary one,
  // where the files are written.
  testing::ScopedCwd cwd(dir.path());
  fs::create_directories(dir.path() / "kestrune_files");
  // Seven bytes that are no real picture: the preview passes on the file's bytes without decoding
  // them.
  dir.write("kestrune_files/shot.png", "PNGDATA");
  dir.write("kestrune_files/empty.png", "");
  dir.write("elsewhere.png", "PNGDATA");
  DeckHost::initial.clear();
  mount();
  auto shot = artifact(1, "image");  // no content type: previewed as image/png
  shot.file_path = "kestrune_files/shot.png";
  auto jpeg = artifact(2, "image");
  jpeg.file_path = "kestrune_files/shot.png";
  jpeg.content_type = "image/jpeg";
  auto empty = artifact(3, "image");
  empty.file_path = "kestrune_files/empty.png";
  // This file exists and has content, so its location outside kestrune_files is the only thing
  // that can deny it a preview.
  auto outside = artifact(4, "image");
  outside.file_path = "elsewhere.png";
  DeckHost::ws->selected_artifacts.set({shot, jpeg, empty, outside});
  // Previews arrive after the cards, so the test waits for both expected images before it counts
  // the cards without one.
  ASSERT_TRUE(host.run_until([&] { return host.find_all_by_test_id("artifact-card-image").size() == 2; }))
      << host.html();
  const auto images = host.find_all_by_test_id("artifact-card-image");
  // PNGDATA encodes to this text: PNG gives UE5H, DAT gives REFU and the single A left over gives
  // QQ with two padding signs. The two images differ only in their type, as both read the same
  // file.
  EXPECT_EQ(*images[0].attr("src"), "data:image/png;base64,UE5HREFUQQ==");
  EXPECT_EQ(*images[1].attr("src"), "data:image/jpeg;base64,UE5HREFUQQ==");
  EXPECT_EQ(host.find_all_by_test_id("artifact-card-no-preview").size(), 2u);
}

TEST(ArtifactSuggestions, ByCountAndKind) {
  auto labels = [](std::vector<backend::ArtifactRecord> list) {
    std::vector<std::string> out;
    for (const auto& s : artifact_suggestions(list)) out.emplace_back(s.label);
    return out;
  };
  EXPECT_TRUE(labels({}).empty());
  // A kind without a step of its own, like link, gets just the two general suggestions. Record,
  // image and file each add one between them.
  EXPECT_THAT(labels({artifact(1, "link")}), ElementsAre("Summarize It", "Turn Into Task"));
  EXPECT_THAT(labels({artifact(1, "record")}), ElementsAre("Summarize It", "Extract Facts", "Turn Into Task"));
  EXPECT_THAT(labels({artifact(1, "image")}), ElementsAre("Summarize It", "Analyze Screenshot", "Turn Into Task"));
  EXPECT_THAT(labels({artifact(1, "file")}), ElementsAre("Summarize It", "Read File", "Turn Into Task"));
  // Two artifacts switch to a different set of suggestions, in which the image step no longer
  // appears.
  EXPECT_THAT(labels({artifact(1, "image"), artifact(2, "image")}),
              ElementsAre("Compare Selected", "Synthesize Report", "Plan Next Step"));
}

TEST(RegistryPanel, BadgeIsCaseSensitiveAndBlankPartsShowNothing) {
  ui::TestHost host;
  host.mount(ui::component(RuntimeRegistryPanel, RuntimeRegistryPanelProps{}));
  EXPECT_EQ(host.find_by_test_id("registry-badge").text(), "unknown");
  EXPECT_EQ(host.find_by_test_id("registry-refreshed").text(), "No refresh timestamp recorded yet.");
  host.unmount();
  host.mount(ui::component(RuntimeRegistryPanel,
                           RuntimeRegistryPanelProps{backend::RuntimeRegistryStatus{"Live", "2030-01-01", " boom "}}));
  // "Live" with a capital gets the neutral slate colour, while "live" below gets the green one.
  EXPECT_TRUE(host.find_by_test_id("registry-badge").has_class("text-slate-600"));
  EXPECT_EQ(host.find_by_test_id("registry-refreshed").text(), "Last refreshed: 2030-01-01");
  // The surrounding spaces stay in the shown error; only a text that is blank throughout counts as
  // none.
  EXPECT_EQ(host.find_by_test_id("registry-error").text(), " boom ");
  host.unmount();
  EXPECT_EQ(registry_badge_classes("live"), "border-emerald-200 bg-emerald-50 text-emerald-700");
  EXPECT_EQ(registry_badge_classes("error"), "border-red-200 bg-red-50 text-red-700");

  testing::TestStore store;
  store.exec(
      "INSERT INTO settings (id, key, value) VALUES (1, 'runtime_registry_refreshed_at', '   '), "
      "(2, 'runtime_registry_error', '  x  ')");
  // Makes sure that no status row exists, so that the reader has to supply "unknown" by itself.
  store.exec("DELETE FROM settings WHERE key = 'runtime_registry_status'");
  const auto status = backend::read_runtime_registry_status(store.conn());
  EXPECT_EQ(status.status, "unknown");
  // Three spaces read as no timestamp, whereas the error in the other row keeps its spaces because
  // it has other characters.
  EXPECT_EQ(status.refreshed_at, std::nullopt);
  EXPECT_EQ(status.error, "  x  ");
}

// Runs a loader to its end on the database worker.
template <class T>
T run_load(ui::Task<T> task) {
  boost::asio::io_context io;
  // Stays empty until the loader has finished, so the result type needs no default constructor.
  std::optional<T> out;
  // The lambda is kept in a variable because its coroutine reaches the captures through the lambda
  // object. That object has to live until io.run() returns; a temporary would be gone after the
  // spawning statement.
  auto body = [&]() -> ui::Task<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(io, body(), [](std::exception_ptr e) {
    // Rethrown inside the handler, a loader's exception leaves through io.run(), so the empty
    // result below is not dereferenced.
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

TEST(WorkspaceLoaders, LimitsOrderAndEmptyReads) {
  testing::TempDir dir;
  db::Database db = testing::open_migrated_database(dir.path() / "kestrune.db");
  std::string sql = "INSERT INTO conversations (id, title) VALUES (1, 'c');";
  // Seconds are padded to two digits because, compared as text, ":9" would sort after ":10". The
  // update time uses i / 2, which stays below 10 until i reaches 20, hence the different limit for
  // its padding.
  for (int i = 1; i <= 30; ++i) {
    // Pairs share updated_at; created_at breaks the tie, newest first.
    sql += "INSERT INTO work_items (id, conversation_id, title, prompt, created_at, updated_at) VALUES (" +
           std::to_string(100 + i) + ", 1, 'w" + std::to_string(i) +
           "', 'p', '2030-01-01 00:00:" + (i < 10 ? "0" : "") + std::to_string(i) +
           "', '2030-01-02 00:00:" + (i < 20 ? "0" : "") + std::to_string(i / 2) + "');";
  }
  for (int i = 1; i <= 15; ++i) {
    sql += "INSERT INTO artifacts (id, conversation_id, kind, label, created_at) VALUES (" + std::to_string(200 + i) +
           ", 1, 'record', 'a', '2030-01-01 00:00:" + (i < 10 ? "0" : "") + std::to_string(i) + "');";
  }
  // All thirty events belong to item 130, more than the loader returns, so that its limit shows.
  for (int i = 1; i <= 30; ++i) {
    sql += "INSERT INTO work_item_events (id, work_item_id, event_type, status, summary, created_at) VALUES (" +
           std::to_string(300 + i) + ", 130, 'e', 's', 'x', '2030-01-01 00:00:" + (i < 10 ? "0" : "") +
           std::to_string(i) + "');";
  }
  db.call([&](db::Connection& c) { ASSERT_TRUE(c.exec(sql)); });

  const auto items = run_load(load_work_items(db, 1));
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items[0].id, 130);  // updated :15, alone
  EXPECT_EQ(items[1].id, 129);  // updated :14 with 128, created later
  EXPECT_EQ(items[2].id, 128);
  // Twenty of the thirty items are kept. The cut falls inside a pair: 110 and 111 share the update
  // second 05, and 111 stays because it was created later.
  EXPECT_EQ(items.back().id, 111);
  const auto artifacts = run_load(load_artifacts(db, 1));
  ASSERT_EQ(artifacts.size(), 12u);
  EXPECT_EQ(artifacts.front().id, 215);
  // Twelve of fifteen, newest first: 215 down to 204.
  EXPECT_EQ(artifacts.back().id, 204);
  const auto events = run_load(load_work_item_events(db, 130));
  ASSERT_EQ(events.size(), 24u);
  EXPECT_EQ(events.front().id, 330);
  // Twenty-four of thirty, again newest first, which leaves out 301 to 306.
  EXPECT_EQ(events.back().id, 307);

  // Without an id the result is empty although the tables hold rows, so a missing id does not mean
  // all conversations or all items.
  EXPECT_TRUE(run_load(load_work_items(db, std::nullopt)).empty());
  EXPECT_TRUE(run_load(load_artifacts(db, std::nullopt)).empty());
  EXPECT_TRUE(run_load(load_work_item_events(db, std::nullopt)).empty());
  EXPECT_EQ(run_load(load_registry_status(db)).status, "unknown");

  // A failing query reads as an empty list.
  db.call([](db::Connection& c) { ASSERT_TRUE(c.exec("DROP TABLE work_item_events; DROP TABLE artifacts;")); });
  // The same id gave 24 events before the table was dropped, so the empty list now comes from the
  // failed query. This has to stay last, since the checks above need both tables.
  EXPECT_TRUE(run_load(load_work_item_events(db, 130)).empty());
  EXPECT_TRUE(run_load(load_artifacts(db, 1)).empty());
}

}  // namespace
}  // namespace kestrune::screens::conversations
