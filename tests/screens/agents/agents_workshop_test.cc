// The agents workshop: the pre-flight report and tones as tables, the data
// access behind it on a real store, and the page through the in-process host
// over a migrated database (selection, drafts, bindings by id, snapshots,
// failures in words).
#include "screens/agents/agents.h"

#include "backend/versions.h"
#include "screens/support/screen_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune::screens::agents {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The whole report is compared, line breaks included. Only the truly empty preamble gets the
// refusal text; three spaces count as content of length 3. The template note needs both a "{{" and
// a "}}" but not in that order: "}} before {{" gets it, while "only {{ open" does not. Length
// counts characters, not bytes: the last case is 6 bytes in UTF-8, where the accented letter takes
// two, and reports 5.
TEST(AgentPreflight, ReportTable) {
  const std::string tmpl = "Detected template variables ({{...}}). Ensure these are populated at runtime.\n";
  const std::string ready = "Agent instructions are ready for deployment.";
  struct Case {
    std::string preamble;
    std::string want;
  };
  const Case cases[] = {
      {"", "Agent preamble is empty. Please provide instructions."},
      {"   ", "Syntax Check: Valid\nLength: 3 characters\n" + ready},
      {"Hello {{name}}", "Syntax Check: Valid\nLength: 14 characters\n" + tmpl + ready},
      {"only {{ open", "Syntax Check: Valid\nLength: 12 characters\n" + ready},
      {"}} before {{", "Syntax Check: Valid\nLength: 12 characters\n" + tmpl + ready},
      {"caf\xC3\xA9s", "Syntax Check: Valid\nLength: 5 characters\n" + ready},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_preflight_report(c.preamble), c.want) << c.preamble;
}

// Domains match by exact case, so "Stealth" falls back to the same default icon as an empty
// domain. The badge takes running first and draft second, and running wins when both hold.
TEST(AgentPreflight, IconsChipsAndBadgePrecedence) {
  EXPECT_EQ(agent_card_icon("stealth"), "visibility_off");
  EXPECT_EQ(agent_card_icon("Stealth"), "smart_toy");
  EXPECT_EQ(agent_card_icon("web"), "language");
  EXPECT_EQ(agent_card_icon(""), "smart_toy");
  EXPECT_EQ(agent_status_chip(true).text, "Draft Configuration");
  EXPECT_EQ(agent_status_chip(false).text, "Synced");
  EXPECT_EQ(agent_preflight_badge(true, true).text, "Running");
  EXPECT_EQ(agent_preflight_badge(false, true).text, "Draft");
  EXPECT_EQ(agent_preflight_badge(false, false).text, "Ready");
}

// Goes through the store functions without a page: the defaults of a new agent, the exact JSON of
// a snapshot, the tag format, and a restore chosen by row id.
TEST(AgentStore, CreateDefaultsSnapshotBytesTagsAndRestore) {
  testing::TestStore store;
  store.clear_catalogue();
  auto a = backend::create_agent(store.conn(), "llama3:latest");
  auto b = backend::create_agent(store.conn(), "llama3:latest");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // In SQLite one NULL operand makes a whole || chain NULL, so this text also proves that
  // instructions and code start as empty strings and not as NULL.
  EXPECT_EQ(store.text("SELECT name || '|' || description || '|' || instructions || '|' || model || '|' || domain || "
                       "'|' || version || '|' || code || '|' || response_format FROM agents WHERE id = " +
                       std::to_string(*a)),
            "New Agent|A new custom agent||llama3:latest|core|1.0.0||json");

  // The dump is compared byte for byte, so key order counts. The id is the largest int64 and would
  // lose digits if it passed through a double. The accented letter stays as raw UTF-8, the quotes
  // are escaped, and the code that was never set is written as null.
  backend::AgentInfo info;
  info.id = 9223372036854775807;
  info.name = "Sp\xC3\xA4her \"x\"";
  info.tools = {"web_search"};
  info.version = "1.0.0";
  EXPECT_EQ(backend::agent_info_to_json(info).dump(),
            "{\"id\":9223372036854775807,\"name\":\"Sp\xC3\xA4her \\\"x\\\"\",\"description\":\"\",\"tools\":"
            "[\"web_search\"],\"instructions\":\"\",\"model\":\"\",\"domain\":\"\",\"version\":\"1.0.0\",\"code\":null,"
            "\"source_files\":[],\"response_format\":\"json\"}");

  // The clock starts on the last second of a year, so one step of 1000 ms has to carry through
  // every part of the tag, from seconds up to the year.
  FakeClock clock(1767225599000);  // 2025-12-31 23:59:59 UTC
  EXPECT_EQ(backend::snapshot_tag(clock.clock()), "snapshot-20251231235959");
  clock.advance_ms(1000);
  EXPECT_EQ(backend::snapshot_tag(clock.clock()), "snapshot-20260101000000");

  // Two snapshots under one tag: restoring by row id picks the right one and
  // applies only its fields (not id, version, tools or response format).
  store.exec("UPDATE agents SET response_format = 'text' WHERE id = " + std::to_string(*a));
  // The id, version and response format here differ from what the row should hold after the
  // restore, so a restore that copied any of them would show up in the comparison below.
  backend::AgentInfo snap;
  snap.id = 1;
  snap.name = "Old";
  snap.instructions = "old rules";
  snap.model = "m";
  snap.domain = "web";
  snap.version = "0.1";
  snap.response_format = "json";
  const std::string tag = "snapshot-20250101000000";
  ASSERT_TRUE(backend::create_version(store.conn(), "agent", *a, tag, backend::agent_info_to_json(snap).dump(), "x"));
  snap.name = "Newer";
  ASSERT_TRUE(backend::create_version(store.conn(), "agent", *a, tag, backend::agent_info_to_json(snap).dump(), "x"));
  // The list comes newest first, so index 1 is the snapshot named "Old". The tag cannot tell the
  // two apart, since both were stored under the same one.
  auto versions = backend::list_versions(store.conn(), "agent", *a);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  const int64_t older = (*versions)[1].id;
  ASSERT_TRUE(backend::restore_version_by_id(store.conn(), "agent", *a, older));
  // The version becomes the snapshot's tag, not the "0.1" inside its JSON, and the response format
  // stays at the 'text' set before the snapshots were made.
  EXPECT_EQ(store.text("SELECT name || '|' || instructions || '|' || version || '|' || response_format || '|' || id "
                       "FROM agents WHERE id = " +
                       std::to_string(*a)),
            "Old|old rules|" + tag + "|text|" + std::to_string(*a));
  // Another agent's row id restores nothing.
  EXPECT_FALSE(backend::restore_version_by_id(store.conn(), "agent", *b, older));
  EXPECT_EQ(store.text("SELECT name FROM agents WHERE id = " + std::to_string(*b)), "New Agent");
}

// Tools 10 and 11 share a name on purpose: code that matched bindings by name would bind, remove
// or hide the wrong one.
TEST(AgentStore, BindingsAreByIdAndUnbindSaysWhetherARowWent) {
  testing::TestStore store;
  store.clear_catalogue();
  store.exec(
      "INSERT INTO agents (id, name, domain) VALUES (1, 'Scout', 'web');"
      "INSERT INTO tools (id, name) VALUES (10, 'web_search'), (11, 'web_search'), (12, 'stealth_search');");
  ASSERT_TRUE(backend::bind_agent_tool(store.conn(), 1, 10));
  ASSERT_TRUE(backend::bind_agent_tool(store.conn(), 1, 11));
  ASSERT_TRUE(backend::bind_agent_tool(store.conn(), 1, 11));  // already bound: no second row
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM agent_tools WHERE agent_id = 1"), 2);
  // The result has two layers: the outer one says whether the call worked, the bool inside whether
  // a row was deleted. Removing the same pair a second time is therefore a success that holds
  // false.
  auto removed = backend::unbind_agent_tool(store.conn(), 1, 11);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(store.scalar("SELECT tool_id FROM agent_tools WHERE agent_id = 1"), 10);
  removed = backend::unbind_agent_tool(store.conn(), 1, 11);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(*removed);

  // Only tool 10 is still bound at this point. Filtering by id leaves 11 and 12; filtering by name
  // would have dropped 11 as well.
  AgentRows rows;
  rows.links = *backend::list_agent_tool_links(store.conn());
  auto tools = *backend::list_tools(store.conn());
  auto addable = unbound_tools(tools, links_of(rows, 1));
  ASSERT_EQ(addable.size(), 2u);  // the other web_search stays bindable
  EXPECT_EQ(addable[0].id, 11);
  EXPECT_EQ(addable[1].id, 12);
}

// Each test starts from the same two agents. Scout (1) is bound to both tools named web_search,
// Ghost (2) to none, and stealth_search (12) is bound to nobody. Scout carries a code text and the
// 'text' response format so that a save that touched them would be noticed.
class AgentsWorkshopTest : public ::testing::Test {
 protected:
  // The rows go in before the mount so that the page's first load finds them, and the catalogue is
  // cleared first so that exactly two cards can appear. Settling afterwards keeps leftover loading
  // work from mixing with a test's first action. A failed assertion here makes GoogleTest skip the
  // test body.
  void SetUp() override {
    f.store().clear_catalogue();
    f.store().exec(
        "INSERT INTO agents (id, name, description, instructions, model, domain, version, code, response_format) "
        "VALUES (1, 'Scout', 'Finds pages', 'Search well.', 'llama3:latest', 'web', '1.0.0', 'x = 1', 'text'),"
        "(2, 'Ghost', 'Quiet', 'Hide.', 'llama3:latest', 'stealth', '2.0.0', NULL, 'json');"
        "INSERT INTO tools (id, name) VALUES (10, 'web_search'), (11, 'web_search'), (12, 'stealth_search');"
        "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (100, 1, 10), (101, 1, 11);");
    f.mount(AgentsWorkshop);
    ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("agent-card").size() == 2; }));
    f.settle();
  }
  std::string status() { return f.text("agent-status"); }
  // Reports the text the page really showed when the wanted one never came; the caller's
  // ASSERT_TRUE alone would only say that the wait was false.
  bool wait_status(const std::string& want) {
    const bool seen = f.run_until([&] { return status() == want; });
    if (!seen) ADD_FAILURE() << "the status reads \"" << status() << "\"";
    return seen;
  }
  testing::ScreenFixture f;
};

// Nothing is clicked before the first checks, so the selection of the first agent comes from the
// load itself.
TEST_F(AgentsWorkshopTest, FirstLoadSelectsAndDraftsFollowTheEditor) {
  EXPECT_EQ(f.text("agents-caption"), "Active Agents (2)");
  EXPECT_EQ(f.host().find_all_by_test_id("agent-card")[0].attr("data-selected"), "true");
  EXPECT_EQ(f.id("agent-name").prop("value"), "Scout");
  EXPECT_EQ(f.text("agent-status-chip"), "Synced");
  EXPECT_EQ(f.text("agent-preflight-badge"), "Ready");
  EXPECT_EQ(f.text("agent-tools-chip"), "2 tools");
  // Draft means that the editor differs from the stored row, not that something was typed: putting
  // "Scout" back makes the chip read Synced again without a save.
  f.id("agent-name").input("Scout!");
  EXPECT_EQ(f.text("agent-status-chip"), "Draft Configuration");
  EXPECT_EQ(f.text("agent-preflight-badge"), "Draft");
  f.id("agent-name").input("Scout");
  EXPECT_EQ(f.text("agent-status-chip"), "Synced");
  // The domain chip follows the editor text, and an empty domain is shown as a word instead of a
  // blank chip.
  f.id("agent-domain").input("");
  EXPECT_EQ(f.text("agent-domain-chip"), "unassigned");
  // A click on the selected card discards the edit.
  f.host().find_all_by_test_id("agent-card")[0].click();
  f.host().run_until_idle();
  EXPECT_EQ(f.text("agent-domain-chip"), "web");
  // The preamble editor: text area, then the highlight block with the language class.
  auto input = f.id("agent-preamble-input");
  EXPECT_TRUE(input.has_class("code-editor-textarea"));
  // The highlight block shows the stored preamble, "Search well.", followed by two line breaks.
  EXPECT_TRUE(f.id("agent-preamble-code").text() == "Search well.\n\n");
}

// Publishing changes the version in the database while the editor stays open. The save that
// follows must not write back the version the page loaded at first, nor reset the columns the
// editor does not own.
TEST_F(AgentsWorkshopTest, SaveWritesOnlyTheFiveFieldsAndPublishSurvivesAStaleSave) {
  f.id("agent-publish").click();
  ASSERT_TRUE(wait_status("Snapshot published."));
  const std::string version = f.store().text("SELECT version FROM agents WHERE id = 1");
  EXPECT_THAT(version, StartsWith("snapshot-"));
  // "snapshot-" is 9 characters and the time stamp after it 14, from year to second, which makes
  // 23.
  EXPECT_EQ(version.size(), 23u);
  const std::string doc = f.store().text("SELECT content FROM versions WHERE entity_id = 1");
  EXPECT_THAT(doc, StartsWith("{\"id\":1,\"name\":\"Scout\""));
  // The snapshot lists tools by name, so two bindings to tools of the same name give the name
  // twice; they are not merged.
  EXPECT_THAT(doc, HasSubstr("\"tools\":[\"web_search\",\"web_search\"]"));
  EXPECT_EQ(f.store().text("SELECT changelog FROM versions WHERE entity_id = 1"), "Marketplace release");

  f.id("agent-preamble-input").input("New rules.");
  auto release = f.hold_database();  // the save cannot end before its status is read
  f.id("agent-save").click();
  EXPECT_EQ(status(), "Saving agent configuration...");
  release();
  ASSERT_TRUE(wait_status("Agent configuration saved."));
  // Only the instructions are new. The version is still the published tag and not 1.0.0, and code
  // and response format keep their seeded values.
  EXPECT_EQ(f.store().text("SELECT instructions || '|' || version || '|' || code || '|' || response_format FROM agents "
                           "WHERE id = 1"),
            "New rules.|" + version + "|x = 1|text");
  // The chip compares against the page's copy of the row, which may catch up a little after the
  // status text, hence the wait.
  ASSERT_TRUE(f.run_until([&] { return f.text("agent-status-chip") == "Synced"; }));
}

// Scout starts with tools 10 and 11 bound, so the add menu offers tool 12 alone.
TEST_F(AgentsWorkshopTest, ChipsUnbindTheirOwnToolAndTheMenuHidesOnlyBoundIds) {
  auto entries = f.host().find_all_by_test_id("agent-tool-add-entry");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text(), "stealth_search");
  // The second web_search chip removes the pair (1, 11), not the first same-named one.
  f.host().find_all_by_test_id("agent-tool-remove")[1].click();
  ASSERT_TRUE(wait_status("Tool assignment removed."));
  // A single row with tool 10 proves which pair went; a count alone would pass even if the wrong
  // web_search had been removed.
  EXPECT_EQ(f.store().scalar("SELECT tool_id FROM agent_tools WHERE agent_id = 1"), 10);
  // The freed tool 11 joins 12 in the menu although a tool of the same name is still bound. The
  // menu must have reloaded before its first entry is clicked.
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("agent-tool-add-entry").size() == 2; }));
  f.host().find_all_by_test_id("agent-tool-add-entry")[0].click();
  ASSERT_TRUE(wait_status("Tool assignment added."));
  EXPECT_EQ(f.store().scalar("SELECT COUNT(*) FROM agent_tools WHERE agent_id = 1"), 2);
}

// Publishes once as "Scout" and once as "Renamed", then goes back to the first. Tags are only
// precise to the second, so two quick publishes can share one; the row, not the tag, has to
// identify the snapshot.
TEST_F(AgentsWorkshopTest, SnapshotsAreChosenAndRestoredByRowId) {
  // No snapshot yet: the history and the footer say so; the version chip reads as a number.
  EXPECT_EQ(f.text("version-list-empty"), "No snapshots published yet.");
  EXPECT_EQ(f.text("agent-last-snapshot"), "No snapshot published yet");
  EXPECT_EQ(f.text("agent-version-chip"), "v1.0.0");
  f.id("agent-publish").click();
  ASSERT_TRUE(wait_status("Snapshot published."));
  f.id("agent-name").input("Renamed");
  f.id("agent-save").click();
  ASSERT_TRUE(wait_status("Agent configuration saved."));
  f.id("agent-publish").click();
  // Both rows must be listed before index 1 can mean the older snapshot.
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("version-row").size() == 2; }));
  EXPECT_EQ(f.text("version-snapshot"), "Select a snapshot to compare or rollback.");
  // The rollback button is absent until a row has been chosen, even though snapshots exist.
  EXPECT_FALSE(f.id("rollback-snapshot"));
  f.host().find_all_by_test_id("version-row")[1].click();  // the older one: name "Scout"
  ASSERT_TRUE(f.run_until([&] { return f.text("version-snapshot").find("\"name\":\"Scout\"") != std::string::npos; }));
  EXPECT_FALSE(f.id("version-list-empty"));
  // The lowest row id belongs to the first publish. Its tag is kept because the rollback status
  // further down must name it.
  const std::string older_tag =
      f.store().text("SELECT version_tag FROM versions WHERE entity_id = 1 ORDER BY id LIMIT 1");
  EXPECT_THAT(f.text("agent-last-snapshot"), StartsWith("Last snapshot: 20"));
  // A tag is shown as it is, never as "vsnapshot-...".
  ASSERT_TRUE(f.run_until([&] { return f.text("agent-version-chip").rfind("snapshot-", 0) == 0; }));
  // The rollback changes the stored name to "Scout" while the editor still holds "Renamed", which
  // is why the chip turns to draft afterwards.
  f.id("rollback-snapshot").click();
  ASSERT_TRUE(f.run_until([&] { return f.store().text("SELECT name FROM agents WHERE id = 1") == "Scout"; }));
  // The rollback says what it restored, in place of the publish's text.
  ASSERT_TRUE(wait_status("Rolled back to " + older_tag + "."));
  // The editor keeps its texts: the chip shows the difference.
  ASSERT_TRUE(f.run_until([&] { return f.text("agent-status-chip") == "Draft Configuration"; }));

  // The same snapshot is still selected, so the button can be pressed again. This time the trigger
  // aborts the update, and its message has to reach the status behind the page's own prefix.
  f.store().exec("CREATE TRIGGER frozen BEFORE UPDATE ON agents BEGIN SELECT RAISE(ABORT, 'agents are frozen'); END;");
  f.id("rollback-snapshot").click();
  ASSERT_TRUE(f.run_until([&] { return status().rfind("Rollback failed: ", 0) == 0; })) << status();
  EXPECT_THAT(status(), HasSubstr("agents are frozen"));
}

// A stored model that is missing from the installed list must still be the selected option, marked
// as not installed; otherwise the select would show a different model from the one in the row.
TEST_F(AgentsWorkshopTest, TheModelSelectShowsTheStoredModelEvenWhenNotInstalled) {
  struct Case {
    const char* stored;
    const char* shown;  // the selected option's text
  };
  const Case cases[] = {{"llama3:latest", "llama3:latest"}, {"phi3:mini", "phi3:mini (not installed)"}};
  for (const auto& c : cases) {
    f.store().exec(std::string("UPDATE agents SET model = '") + c.stored + "' WHERE id = 1");
    // Lets work in progress finish before the page is taken down and mounted again.
    f.settle();
    f.host().unmount();  // a fresh page reads the stored row
    f.mount(AgentsWorkshop);
    ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("agent-card").size() == 2; }));
    ASSERT_TRUE(f.run_until([&] { return f.id("agent-model").prop("value") == c.stored; })) << c.stored;
    // Neither agent row names this model, so its presence shows that the list of models has
    // arrived. Before that, whether the stored model is installed cannot be judged.
    ASSERT_TRUE(
        f.run_until([&] { return f.id("agent-model").text().find("qwen2.5:7b-instruct") != std::string::npos; }));
    // The search covers the options of the whole page, not just those of the model select, so the
    // check asks that the expected text is among the selected ones.
    std::vector<std::string> marked;
    for (auto& o : f.host().find_all_by_tag("option")) {
      if (o.prop("selected") == "true") marked.push_back(o.text());
    }
    EXPECT_THAT(marked, ::testing::Contains(std::string(c.shown))) << c.stored;
    EXPECT_EQ(f.text("agent-status-chip"), "Synced") << c.stored;  // showing the stored model is no edit
  }
}

// The triggers make each kind of write fail inside SQLite with a known message. Each task must
// then show its own prefix followed by that message, and no failure may keep the next task from
// running.
TEST_F(AgentsWorkshopTest, EveryTaskUnderAFailingTriggerShowsItsFailure) {
  f.store().exec(
      "CREATE TRIGGER no_agent_updates BEFORE UPDATE ON agents BEGIN SELECT RAISE(ABORT, 'agents are frozen'); END;"
      "CREATE TRIGGER no_links BEFORE INSERT ON agent_tools BEGIN SELECT RAISE(ABORT, 'links are frozen'); END;"
      "CREATE TRIGGER no_unlinks BEFORE DELETE ON agent_tools BEGIN SELECT RAISE(ABORT, 'links are frozen'); END;"
      "CREATE TRIGGER no_versions BEFORE INSERT ON versions BEGIN SELECT RAISE(ABORT, 'versions are frozen'); END;"
      "CREATE TRIGGER no_agents BEFORE INSERT ON agents BEGIN SELECT RAISE(ABORT, 'agents are frozen'); END;");
  // No field was edited, yet the trigger fires: a save sends its UPDATE even when the texts are
  // unchanged.
  f.id("agent-save").click();
  ASSERT_TRUE(wait_status("Saving the agent failed: agents are frozen"));
  f.host().find_all_by_test_id("agent-tool-add-entry")[0].click();
  ASSERT_TRUE(wait_status("Adding the tool failed: links are frozen"));
  f.host().find_all_by_test_id("agent-tool-remove")[0].click();
  ASSERT_TRUE(wait_status("Removing the tool failed: links are frozen"));
  // Updates on agents are frozen too, so reading "versions are frozen" shows that the version row
  // is written before the agent's version is changed.
  f.id("agent-publish").click();
  ASSERT_TRUE(wait_status("Publishing the snapshot failed: versions are frozen"));
  f.id("agent-new").click();
  ASSERT_TRUE(wait_status("Creating the agent failed: agents are frozen"));
  // A vanished agent: nothing is published, and the page says so until the
  // list reload that follows drops the agent (then "No Agent Selected"); on a
  // busy machine that reload may come before the status is read.
  f.settle();
  // With no_versions gone, a publish could really insert a row, so the count of 0 below is the
  // page's doing and not the trigger's. Dropping no_unlinks keeps it from refusing any link
  // removal that comes with deleting the agent.
  f.store().exec("DROP TRIGGER no_unlinks; DROP TRIGGER no_versions; DELETE FROM agents WHERE id = 1");
  f.id("agent-publish").click();
  // Remembers that the message was seen at any poll, since a later status or the reload can
  // replace it before the next look.
  bool said = false;
  ASSERT_TRUE(f.run_until([&] {
    said = said || status() == "Nothing was published: the agent no longer exists.";
    return said || f.host().find_by_text("No Agent Selected").exists();
  }));
  f.settle();
  EXPECT_EQ(f.store().scalar("SELECT COUNT(*) FROM versions WHERE entity_type = 'agent' AND entity_id = 1"), 0);
  EXPECT_TRUE(f.host().find_by_text("No Agent Selected").exists());
}

// The stored preamble is still "Search well."; the report must describe the unsaved text instead,
// with its 11 characters and the template note. The badge returns to Draft once the check is over,
// because the edit is still unsaved.
TEST_F(AgentsWorkshopTest, PreflightRunsOnTheEditorText) {
  f.id("agent-preamble-input").input("Hi {{user}}");
  f.id("agent-preflight-run").click();
  ASSERT_TRUE(f.run_until([&] { return status() == "Pre-flight check completed."; }));
  EXPECT_EQ(f.text("agent-preflight-output"), agent_preflight_report("Hi {{user}}"));
  EXPECT_EQ(f.text("agent-preflight-badge"), "Draft");
}

}  // namespace
}  // namespace kestrune::screens::agents
