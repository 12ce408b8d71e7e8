// The supervisors workshop through the in-process host, over a real database:
// the grid, the modal's modes and what a save stores, visible failures,
// the details view's draft/deploy cycle, hero edits, assignments and the test
// panel's dry-run report.
#include "screens/supervisors/supervisors.h"

#include "screens/support/screen_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::screens::supervisors {
namespace {

using ::testing::HasSubstr;

// Each test gets a new fixture object, and SetUp reseeds the same rows, so tests can use fixed
// ids. Mounting is left to the tests because some must hold the database or add rows before the
// first load.
class SupervisorsWorkshopTest : public ::testing::Test {
 protected:
  // Supervisor 50 has nearly every column filled, while 51 is mostly NULL to bring out defaults.
  // The registry stamp is upserted to "never", whether or not its row exists, so a test can tell
  // if an action refreshed it.
  void SetUp() override {
    f.store().clear_catalogue();
    f.store().exec(
        "INSERT INTO agents (id, name, domain) VALUES (1, 'Scout', 'web'), (2, 'Scribe', 'docs');"
        "INSERT INTO tools (id, name) VALUES (10, 'web_search');"
        "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (100, 1, 10);"
        "INSERT INTO supervisors (id, name, description, instructions, model, domain, version, code, "
        "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
        "report_style, response_format) VALUES "
        "(50, 'Web Lead', 'Browses', 'Be exact.', 'llama3:latest', 'web', '2.0', 'x = 1', 0, 'search', NULL, 3, 1, "
        "'concise', 'json'),"
        "(51, 'Bare', NULL, NULL, NULL, 'misc', NULL, NULL, 1, NULL, NULL, 0, 0, NULL, 'json');"
        "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (200, 50, 1);"
        "INSERT INTO settings (key, value) VALUES ('runtime_registry_refreshed_at', 'never') "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  }
  // The cards arrive after an asynchronous load, hence the wait for both seeded ones. A failed
  // ASSERT here leaves this helper but not the calling test, which carries on and fails at its
  // next step.
  void open() {
    f.mount(SupervisorsWorkshop);
    ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("supervisor-card").size() == 2; }));
  }
  // Looks the card up afresh on each call, so callers don't hold a reference across a reload. An
  // unknown domain gives an empty reference, which tests use to wait for a card to appear.
  ui::ElementRef card(std::string_view domain) {
    for (auto& c : f.host().find_all_by_test_id("supervisor-card")) {
      if (c.attr("data-domain") == domain) return c;
    }
    return {};
  }
  // The panel is expected right after the click, but its agent and tool counts depend on loaded
  // data, so the helper settles before a test reads them.
  void open_details(std::string_view domain) {
    card(domain).click();
    ASSERT_TRUE(f.id("supervisor-details"));
    f.settle();
  }
  std::string refreshed_at() {
    return f.store().text("SELECT value FROM settings WHERE key = 'runtime_registry_refreshed_at'");
  }
  testing::ScreenFixture f;
};

TEST(SupervisorDerivations, BadgesAndTheDraftState) {
  struct BadgeCase {
    const char* state;
    const char* text;
  };
  // States match exactly: "Saving" with a capital and " error" with a leading space are both
  // unknown, and unknown states fall back to "Synced".
  const BadgeCase badges[] = {{"saving", "Saving"}, {"draft", "Draft"},   {"error", "Error"},
                              {"synced", "Synced"}, {"Saving", "Synced"}, {" error", "Synced"}};
  for (const auto& c : badges) EXPECT_EQ(sync_badge(c.state).text, c.text) << c.state;

  SupervisorRecord stored;
  stored.id = 1;
  stored.name = "A";
  SupervisorRecord renamed = stored;
  renamed.name = "B";
  struct Case {
    const SupervisorRecord* draft;
    const char* preamble;
    const char* sync_state;
    const char* want_state;
  };
  // Differences from the stored record turn "synced" into "draft", but "saving" and "error" take
  // precedence over them. The renamed draft therefore gives "draft" in the third case and keeps
  // its incoming state in the last two.
  const Case cases[] = {
      {&stored, "", "synced", "synced"},  // absent texts read as empty editors: not dirty
      {&stored, "typed", "synced", "draft"}, {&renamed, "", "synced", "draft"},  // a hero edit counts too
      {&renamed, "", "saving", "saving"},    {&renamed, "", "error", "error"},
  };
  for (const auto& c : cases) {
    const DerivedSync d = derive_sync(*c.draft, c.preamble, "", stored, c.sync_state, "last message");
    EXPECT_EQ(d.sync_state, c.want_state) << c.preamble << "/" << c.sync_state;
    // The draft hint replaces the last message only when the derived state is "draft"; the other
    // states pass the message through unchanged.
    EXPECT_EQ(d.status_text,
              d.sync_state == "draft" ? "Draft changes are local until you deploy them." : "last message");
  }
}

TEST(SupervisorTestReport, IsADryRunThatSaysSo) {
  // The query is printed with its outer spaces intact. The code size is in bytes, not characters:
  // "é" is one character but two bytes in UTF-8.
  EXPECT_EQ(supervisor_test_report(42, "  hi  ", "é"),
            "// Supervisor #42 test run\n// Query  :   hi  \n// Code   : 2 bytes\n// Status : not checked (dry run)\n"
            "// Runtime: not dispatched (dry run)\n\n// → Wire test_supervisor() to see live output.");
}

TEST_F(SupervisorsWorkshopTest, GridFiltersAndCardsShowTheirDefaults) {
  // Holding the database keeps the first load from finishing, so the placeholders can be observed.
  // It must be released before the wait for cards, which could not succeed otherwise.
  auto release = f.hold_database();
  f.mount(SupervisorsWorkshop);
  EXPECT_EQ(f.host().find_all_by_test_id("supervisor-placeholder").size(), 4u);  // before the first load
  release();
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("supervisor-card").size() == 2; }));
  // This row stores NULL for version, model and description, so the texts below are display
  // defaults and not stored values.
  const auto bare = card("misc");
  EXPECT_EQ(bare.find_by_test_id("supervisor-version").text(), "v1.0.0");
  EXPECT_EQ(bare.find_by_test_id("supervisor-model").text(), "default");
  EXPECT_EQ(bare.find_by_test_id("supervisor-description").text(), "No operational summary provided for this node.");
  EXPECT_TRUE(bare.find_by_test_id("supervisor-direct"));
  EXPECT_FALSE(card("web").find_by_test_id("supervisor-direct"));
  // Filtering ignores case and applies at once, without another wait: "WEB" leaves just the web
  // card.
  f.id("supervisor-search").input("WEB");
  EXPECT_EQ(f.host().find_all_by_test_id("supervisor-card").size(), 1u);
  f.id("supervisor-search").input("browses");  // description only
  EXPECT_TRUE(card("web"));
  // The trailing space counts as part of the search. "bare " is not contained in "Bare", so the
  // grid shows its empty state.
  f.id("supervisor-search").input("bare ");
  EXPECT_TRUE(f.id("supervisor-empty"));
}

TEST_F(SupervisorsWorkshopTest, CreateStoresEveryFieldOfTheModal) {
  open();
  f.id("supervisor-new").click();
  EXPECT_EQ(f.text("supervisor-modal-title"), "Deploy Supervisor");
  EXPECT_EQ(f.text("supervisor-modal-subtitle"), "Initializing new orchestration stack");
  EXPECT_EQ(f.id("supervisor-form-model").prop("value"), "");  // "Default model", never a made-up name
  f.id("supervisor-form-name").input("Media");
  f.id("supervisor-form-domain").input("media");
  f.id("supervisor-form-keywords").input("video, edit");
  // "12a" does not read as a number, and the field must still accept the next input. The stored
  // value checked below is -5, so negative priorities are allowed.
  f.id("supervisor-form-priority").input("12a");
  f.id("supervisor-form-priority").input("-5");
  f.id("supervisor-form-verifier").change("2");
  f.id("supervisor-form-report-style").change("narrative");
  // The modal's switch is on while evidence is hidden.
  EXPECT_EQ(f.id("supervisor-form-hide-evidence").attr("data-on"), "false");
  f.id("supervisor-form-hide-evidence").click();
  EXPECT_EQ(f.id("supervisor-form-hide-evidence").attr("data-on"), "true");
  f.id("supervisor-form-bypass").click();
  f.id("supervisor-modal-tab-1").click();
  // A supervisor being created has no row for agents to link to, so the fleet tab is locked. When
  // editing, the same tab lists the agents.
  EXPECT_TRUE(f.id("supervisor-fleet-locked"));
  f.id("supervisor-modal-tab-2").click();
  f.id("supervisor-form-instructions").input("Café first.");
  // The counter works in characters: "Café first." has 11, although it takes 12 bytes in UTF-8.
  // The dry-run report, by contrast, counts bytes.
  EXPECT_EQ(f.text("supervisor-form-instructions-count"), "11 characters");
  f.id("supervisor-modal-tab-3").click();
  f.id("supervisor-form-code").input("print(1)");
  // Without the hold, the save could finish before the disabled button is checked.
  auto release = f.hold_database();
  f.id("supervisor-modal-submit").click();
  EXPECT_TRUE(f.id("supervisor-modal-submit").disabled());  // the save is running
  release();
  ASSERT_TRUE(f.run_until([&] { return !f.id("supervisor-modal"); }));
  // The modal closing and the grid showing the new row are separate events, so each gets its own
  // wait.
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(card("media")); }));

  auto& s = f.store();
  // In SQL, joining NULL with || makes the whole result NULL. The match therefore also proves that
  // the untouched description was stored as empty text, seen as the gap between the first two
  // bars.
  EXPECT_EQ(s.text("SELECT name || '|' || description || '|' || instructions || '|' || code || '|' || "
                   "fast_path_keywords || '|' || report_style || '|' || version || '|' || response_format "
                   "FROM supervisors WHERE domain = 'media'"),
            "Media||Café first.|print(1)|video, edit|narrative|1.0.0|json");
  EXPECT_EQ(s.scalar("SELECT routing_priority FROM supervisors WHERE domain = 'media'"), -5);
  EXPECT_EQ(s.scalar("SELECT verification_agent_id FROM supervisors WHERE domain = 'media'"), 2);
  // Packs both switches into one number: 1 + 2 * 1 = 3 only if both are on.
  EXPECT_EQ(s.scalar("SELECT bypass_synthesizer + 2 * hide_evidence FROM supervisors WHERE domain = 'media'"), 3);
  // The model field was left empty, yet the row holds a concrete name: creating resolves the
  // default. Deploying an empty model from the details view stores NULL instead.
  EXPECT_EQ(s.text("SELECT model FROM supervisors WHERE domain = 'media'"), "qwen2.5:7b-instruct");  // resolved
  EXPECT_NE(refreshed_at(), "never");
}

TEST_F(SupervisorsWorkshopTest, EditTakesThePickAndFailuresKeepTheModalOpen) {
  open();
  card("misc").find_by_test_id("supervisor-edit").click();
  // The edit button sits inside the card, whose own click opens the details, so its click must not
  // reach the card.
  EXPECT_FALSE(f.id("supervisor-details"));  // editing never selects
  EXPECT_EQ(f.text("supervisor-modal-title"), "Edit Supervisor");
  EXPECT_EQ(f.text("supervisor-modal-submit"), "verifiedSync Node");
  // The stored report style is NULL; the form shows "detailed" in its place.
  EXPECT_EQ(f.id("supervisor-form-report-style").prop("value"), "detailed");
  // The model choices load after the modal opens, so the test waits for the option to be listed
  // before picking it further down.
  ASSERT_TRUE(
      f.run_until([&] { return f.id("supervisor-form-model").text().find("llama3:latest") != std::string::npos; }));
  // Supervisor 50 already holds "web". The refused save leaves the modal open, so the same form
  // can be corrected and submitted again.
  f.id("supervisor-form-domain").input("web");  // taken
  f.id("supervisor-modal-submit").click();
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(f.id("supervisor-modal-error")); }));
  EXPECT_THAT(f.text("supervisor-modal-error"), HasSubstr("A supervisor for the domain \"web\" already exists."));
  EXPECT_TRUE(f.id("supervisor-modal"));

  // Going back to the record's own domain must pass: the duplicate rule doesn't count the row
  // being edited.
  f.id("supervisor-form-domain").input("misc");
  f.id("supervisor-form-model").change("llama3:latest");
  f.id("supervisor-modal-tab-1").click();  // editing: the fleet tab lists the agents
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("assignment-row").size() == 2; }));
  f.id("supervisor-modal-submit").click();
  ASSERT_TRUE(f.run_until([&] { return !f.id("supervisor-modal"); }));
  // Settling first gives any late write time to land, so the unchanged registry stamp checked
  // below means something.
  f.settle();
  EXPECT_EQ(f.store().text("SELECT model FROM supervisors WHERE id = 51"), "llama3:latest");
  // Saving the form turned the NULL texts into empty strings. Had any stayed NULL, its comparison
  // would give NULL and the expression would not be 1.
  EXPECT_EQ(
      f.store().scalar("SELECT description = '' AND instructions = '' AND code = '' FROM supervisors WHERE id = 51"),
      1);
  EXPECT_EQ(refreshed_at(), "never");  // an update restages nothing

  // The trigger makes SQLite abort the delete with the text "kept". The notice must carry that
  // cause after its own prefix, and the card must remain.
  f.store().exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON supervisors BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  card("misc").find_by_test_id("supervisor-delete").click();
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(f.id("supervisors-notice")); }));
  EXPECT_THAT(f.text("supervisors-notice"), HasSubstr("Could not delete the supervisor: "));
  EXPECT_THAT(f.text("supervisors-notice"), HasSubstr("kept"));
  EXPECT_TRUE(card("misc"));
}

TEST_F(SupervisorsWorkshopTest, DetailsEditTheDraftAndDeployStoresIt) {
  open();
  open_details("web");
  EXPECT_EQ(f.text("supervisor-sync-badge"), "Synced");
  EXPECT_EQ(f.text("supervisor-hero-agents"), "Agents: 1");
  EXPECT_EQ(f.text("supervisor-hero-tools"), "Tools: 1");
  // Stored hide_evidence = 1: "Show Evidence" is off.
  EXPECT_EQ(f.id("supervisor-hero-evidence").attr("data-on"), "false");

  f.id("supervisor-hero-priority").input("12a");  // does not read: keeps 3
  EXPECT_EQ(f.id("supervisor-hero-priority").prop("value"), "3");
  // A leading plus sign is accepted and reads as 7, the value the deploy stores.
  f.id("supervisor-hero-priority").input("+7");
  // Clearing the keywords is an edit in its own right: the badge turns to "Draft", and the deploy
  // stores an empty string instead of keeping "search".
  f.id("supervisor-hero-keywords").input("");
  EXPECT_EQ(f.text("supervisor-sync-badge"), "Draft");
  f.id("supervisor-hero-evidence").click();
  f.id("supervisor-hero-bypass").click();
  f.id("supervisor-hero-verifier").change("2");
  f.id("supervisor-hero-model").change("");  // "Default model"
  f.id("preamble-input").input("New rules.");
  f.id("supervisor-hero-name").input("Web Chief");  // the typed preamble stays
  EXPECT_EQ(f.id("preamble-input").prop("value"), "New rules.");
  f.id("supervisor-details-tab-1").click();
  // The code is edited on another tab than the preamble, and one deploy has to store both, so the
  // draft must outlive the tab switch.
  f.id("code-editor-input").input("");

  auto release = f.hold_database();  // the deploy waits: its running state shows
  f.id("supervisor-deploy").click();
  EXPECT_EQ(f.text("supervisor-sync-badge"), "Saving");
  release();
  ASSERT_TRUE(f.run_until(
      [&] { return f.text("supervisor-hero-status") == "Supervisor configuration deployed successfully."; }));
  EXPECT_EQ(f.text("supervisor-sync-badge"), "Synced");
  auto& s = f.store();
  // The two closing bars stand for code and keywords, both cleared. They are stored as empty text,
  // since a NULL would have made the whole joined result NULL.
  EXPECT_EQ(s.text("SELECT name || '|' || instructions || '|' || code || '|' || fast_path_keywords FROM supervisors "
                   "WHERE id = 50"),
            "Web Chief|New rules.||");
  EXPECT_EQ(s.scalar("SELECT routing_priority FROM supervisors WHERE id = 50"), 7);
  // Bypass went from 0 to 1 and hide_evidence from 1 to 0, so the packed value is 1 * 10 + 0 = 10.
  // The evidence switch shows the reverse of the stored column.
  EXPECT_EQ(s.scalar("SELECT bypass_synthesizer * 10 + hide_evidence FROM supervisors WHERE id = 50"), 10);
  EXPECT_EQ(s.scalar("SELECT verification_agent_id FROM supervisors WHERE id = 50"), 2);
  EXPECT_EQ(s.scalar("SELECT model IS NULL FROM supervisors WHERE id = 50"), 1);
  EXPECT_EQ(refreshed_at(), "never");

  // From here on, any update of a supervisor aborts, so the same deploy button now takes the
  // failure path. The status shows a fixed sentence and not the database's text.
  s.exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON supervisors BEGIN SELECT RAISE(ABORT, 'no'); END;");
  f.id("supervisor-deploy").click();
  ASSERT_TRUE(f.run_until([&] { return f.text("supervisor-sync-badge") == "Error"; }));
  EXPECT_EQ(f.text("supervisor-hero-status"), "Failed to deploy supervisor changes.");
  f.id("supervisor-hero-name").input("Web Chief 2");  // the failure stays visible after an edit
  EXPECT_EQ(f.text("supervisor-sync-badge"), "Error");
  const auto titles = f.host().find_all_by_test_id("supervisor-side-title");
  ASSERT_EQ(titles.size(), 2u);
  // The second side title shows the sync state in capitals, so it must agree with the badge.
  EXPECT_EQ(titles[1].text(), "ERROR");
}

TEST_F(SupervisorsWorkshopTest, AssignmentsLinkAndUnlinkAndRefreshTheRegistry) {
  open();
  open_details("web");
  f.id("supervisor-details-tab-2").click();
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("assignment-row").size() == 2; }));
  // Collects the figures in page order: linked agents, all agents, and agents still unlinked. The
  // seed gives 1, 2, 1; linking Scribe gives 2, 2, 0.
  auto metric_values = [&] {
    std::vector<std::string> out;
    for (auto& m : f.host().find_all_by_test_id("assignment-metric-value")) out.push_back(m.text());
    return out;
  };
  EXPECT_EQ(metric_values(), (std::vector<std::string>{"1", "2", "1"}));
  auto row = [&](const char* name) {
    for (auto& r : f.host().find_all_by_test_id("assignment-row")) {
      if (r.attr("data-agent") == name) return r;
    }
    return ui::ElementRef();
  };
  row("Scribe").find_by_test_id("assignment-toggle").click();
  ASSERT_TRUE(f.run_until([&] { return row("Scribe").attr("data-linked") == "true"; }));
  EXPECT_EQ(metric_values(), (std::vector<std::string>{"2", "2", "0"}));
  // Linking an agent refreshes the registry stamp, whereas saving or deploying an existing
  // supervisor leaves it alone.
  EXPECT_NE(refreshed_at(), "never");
  row("Scout").find_by_test_id("assignment-toggle").click();
  ASSERT_TRUE(f.run_until([&] { return row("Scout").attr("data-linked") == "false"; }));
  // Two links existed after Scribe was added. Removing Scout's must leave exactly one, so
  // unlinking deletes a single row and not the whole fleet.
  EXPECT_EQ(f.store().scalar("SELECT COUNT(*) FROM supervisor_agents WHERE supervisor_id = 50"), 1);
  EXPECT_TRUE(f.id("supervisor-details"));  // the toggle never reached the card behind

  // Just inserts are refused, so linking Scout again fails. The row must still read as unlinked
  // afterwards, in line with the database.
  f.store().exec(
      "CREATE TRIGGER refuse_link BEFORE INSERT ON supervisor_agents BEGIN SELECT RAISE(ABORT, 'fleet locked'); "
      "END;");
  row("Scout").find_by_test_id("assignment-toggle").click();
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(f.id("assignments-notice")); }));
  EXPECT_THAT(f.text("assignments-notice"), HasSubstr("Could not link the agent: "));
  EXPECT_EQ(row("Scout").attr("data-linked"), "false");
}

TEST_F(SupervisorsWorkshopTest, ToolCountsFollowTheLinksAtOnce) {
  // Scribe gets two tools while Scout keeps one, so each toggle moves the count by an amount that
  // tells the agents apart.
  f.store().exec(
      "INSERT INTO tools (id, name) VALUES (11, 'docx_writer'), (12, 'pdf_writer');"
      "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (101, 2, 11), (102, 2, 12);");
  open();
  open_details("web");
  f.id("supervisor-details-tab-2").click();
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("assignment-row").size() == 2; }));
  // Reads the second metric by position, so the order of the metrics on the page matters to this
  // test.
  auto reachable = [&] { return f.host().find_all_by_test_id("supervisor-metric-value")[1].text(); };
  auto row = [&](const char* name) {
    for (auto& r : f.host().find_all_by_test_id("assignment-row")) {
      if (r.attr("data-agent") == name) return r;
    }
    return ui::ElementRef();
  };
  struct Step {
    const char* agent;
    const char* linked_after;
    const char* tools;  // "Reachable Tools", and the hero's "Tools: {}"
  };
  // The steps build on each other: from 1, linking Scribe adds two tools for 3, unlinking Scout
  // takes one for 2, and unlinking Scribe takes the last two for 0.
  const Step steps[] = {{"Scribe", "true", "3"}, {"Scout", "false", "2"}, {"Scribe", "false", "0"}};
  EXPECT_EQ(reachable(), "1");
  for (const auto& step : steps) {
    row(step.agent).find_by_test_id("assignment-toggle").click();
    // Waits for the row and the count together, as they may not change in the same render. The
    // hero text is then checked without a further wait, so it must follow the same data.
    ASSERT_TRUE(f.run_until([&] {
      return row(step.agent).attr("data-linked") == step.linked_after && reachable() == step.tools;
    })) << step.agent
        << ": " << reachable();
    EXPECT_EQ(f.text("supervisor-hero-tools"), std::string("Tools: ") + step.tools);
  }
}

TEST_F(SupervisorsWorkshopTest, PriorityFieldsShowTheHeldNumberOnceLeft) {
  open();
  open_details("web");
  struct Case {
    const char* typed;
    const char* held;
    bool rebuilt;  // the field showed other text than the held number
  };
  // The held number carries over between cases. "12a" leaves 3, "+7" sets 7, and the empty text
  // and the lone minus keep that 7. "-2" already looks like its number, so that field isn't
  // rebuilt.
  const Case cases[] = {{"12a", "3", true}, {"+7", "7", true}, {"", "7", true}, {"-", "7", true}, {"-2", "-2", false}};
  for (const auto& c : cases) {
    f.id("supervisor-hero-priority").input(c.typed);
    // The element's id is taken after typing and compared with a new lookup after focus leaves. A
    // different id means the field was replaced, not just given a new value.
    const uint32_t typed_into = f.id("supervisor-hero-priority").id();
    ui::Event leave;
    leave.type = ui::EventType::kFocusOut;
    f.id("supervisor-hero-priority").fire(leave);
    EXPECT_EQ(f.id("supervisor-hero-priority").prop("value"), c.held) << c.typed;
    // The page gets a fresh field holding the number, never the refused text.
    EXPECT_EQ(f.id("supervisor-hero-priority").id() != typed_into, c.rebuilt) << c.typed;
  }
  // Leaving without typing keeps the field as it is.
  const uint32_t untouched = f.id("supervisor-hero-priority").id();
  ui::Event leave;
  leave.type = ui::EventType::kFocusOut;
  f.id("supervisor-hero-priority").fire(leave);
  EXPECT_EQ(f.id("supervisor-hero-priority").id(), untouched);
}

TEST_F(SupervisorsWorkshopTest, CodeEditorWritesTheDraftAndTheTestPanelReportsADryRun) {
  open();
  open_details("web");
  f.id("supervisor-details-tab-1").click();
  EXPECT_EQ(f.text("code-editor-file"), "supervisor_50.py");
  EXPECT_EQ(f.text("code-editor-lines"), "1 lines");
  f.id("code-editor-input").input("a\nb\n");
  // The final newline ends the second line and does not open a third, so "a\nb\n" counts as 2.
  EXPECT_EQ(f.text("code-editor-lines"), "2 lines");
  EXPECT_EQ(f.text("supervisor-sync-badge"), "Draft");

  f.id("code-editor-test").click();
  ASSERT_TRUE(f.id("test-panel"));
  // Spaces alone count as blank, although a query with other text keeps its outer spaces in the
  // report.
  f.id("test-panel-query").input("   ");
  f.id("test-panel-run").click();
  EXPECT_FALSE(f.id("test-panel-output"));  // a blank query runs nothing
  f.id("test-panel-query").input(" news ");
  f.id("test-panel-run").click();
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(f.id("test-panel-output")); }));
  // The 4 bytes are the typed "a\nb\n", not the stored "x = 1", which has 5. The test panel
  // therefore runs on the draft, with no deploy needed.
  EXPECT_THAT(f.text("test-panel-output"),
              HasSubstr("// Query  :  news \n// Code   : 4 bytes\n// Status : not checked"));
  f.id("test-panel-close").click();
  EXPECT_FALSE(f.id("test-panel"));

  f.id("code-editor-fullscreen-button").click();
  ASSERT_TRUE(f.id("code-editor-fullscreen"));
  // The inline panel was closed above, yet this one click leaves two panels on the page. The side
  // one has no close button of its own, so lookups must be scoped to tell them apart.
  f.id("code-editor-fullscreen-test").click();
  EXPECT_TRUE(f.id("code-editor-side-panel"));
  EXPECT_EQ(f.host().find_all_by_test_id("test-panel").size(), 2u);  // inline and side, separate
  EXPECT_FALSE(f.id("code-editor-side-panel").find_by_test_id("test-panel-close"));
  f.id("code-editor-exit").click();
  EXPECT_FALSE(f.id("code-editor-fullscreen"));
}

}  // namespace
}  // namespace kestrune::screens::supervisors
