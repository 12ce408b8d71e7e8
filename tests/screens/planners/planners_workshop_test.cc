// The planners workshop through the in-process host, over a real database:
// grid states and filter, the modal's modes and what a save stores, failures
// that stay visible, the details view's draft/deploy cycle and hero edits.
#include "screens/planners/planners.h"

#include "screens/support/screen_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::screens::planners {
namespace {

using ::testing::HasSubstr;

// Every test starts from the same two planners: one with all columns filled and one whose optional
// columns are NULL, which brings out the defaults.
class PlannersWorkshopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The word 'never' marks a registry that has not been refreshed. Tests compare against it to
    // tell whether a write triggered a refresh, so no real refresh may store that word. The upsert
    // puts it back even when the setting already has a row.
    f.store().clear_catalogue();
    f.store().exec(
        "INSERT INTO planners (id, name, description, instructions, model, domain, version, code, response_format) "
        "VALUES (1, 'Research Lead', 'Looks things up', 'Plan carefully.', 'llama3:latest', 'web', '2.1', "
        "'if x:\n  go()\n', 'json'),"
        "(2, 'Écrivain', NULL, NULL, NULL, 'docs', NULL, NULL, 'text');"
        "INSERT INTO settings (key, value) VALUES ('runtime_registry_refreshed_at', 'never') "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  }
  // The grid loads asynchronously, so this waits for both cards before a test looks for one. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void open() {
    f.mount(PlannersWorkshop);
    ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("planner-card").size() == 2; }));
  }
  // Looks the card up afresh on each call and gives an empty reference when no card has that name,
  // so the result also serves as a check that a card is gone.
  ui::ElementRef card(std::string_view name) {
    for (auto& c : f.host().find_all_by_test_id("planner-card")) {
      if (c.attr("data-name") == name) return c;
    }
    return {};
  }
  std::string refreshed_at() {
    return f.store().text("SELECT value FROM settings WHERE key = 'runtime_registry_refreshed_at'");
  }
  testing::ScreenFixture f;
};

TEST(FilterPlanners, MatchesNameDomainOrDescriptionWithUnicodeCaseAndTheQueryAsTyped) {
  // Fills the searched fields along with instructions and code, so that the cases can show those
  // two are left out of the search.
  auto planner = [](int64_t id, const char* name, std::optional<std::string> description, const char* domain,
                    const char* instructions, const char* code) {
    PlannerRecord p;
    p.id = id;
    p.name = name;
    p.description = std::move(description);
    p.domain = domain;
    p.instructions = instructions;
    p.code = code;
    return p;
  };
  const std::vector<PlannerRecord> all = {
      planner(1, "École Planner", "ranks sources", "web", "secret words", ""),
      planner(2, "Coder", std::nullopt, "code", "", "fn main"),
      planner(3, "Writer", "drafts LONG reports", "docs", "", ""),
  };
  struct Case {
    const char* query;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {"", {1, 2, 3}},        {"ÉCOLE", {1}},  // full Unicode lower-casing
      {"WEB", {1}},                            // domain
      {"long reports", {3}},                   // description only, blank included
      {"coder ", {}},                          // a trailing blank is part of the query
      {"secret", {}},                          // instructions are not searched
      {"main", {}},                            // nor is code
      {"ranks  sources", {}},                  // not split into words
  };
  // Compares ids in order, so the filter must keep the order of its input as well as pick the
  // right planners.
  for (const auto& c : cases) {
    std::vector<int64_t> got;
    for (const auto& p : filter_planners(all, c.query)) got.push_back(p.id);
    EXPECT_EQ(got, c.want) << "query: '" << c.query << "'";
  }
}

TEST(PlannerMeasures, ProfileThresholdAndMinimums) {
  // Joins n lines with breaks between them; lines(2, false) gives "x = 0\nx = 1". With final_feed
  // one more break closes the last line, which separates the count of lines from the count of
  // breaks.
  auto lines = [](int n, bool final_feed) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("x = ") + std::to_string(i);
    return final_feed ? text + "\n" : text;
  };
  struct Case {
    std::string preamble, logic;
    size_t preamble_lines, logic_lines, tokens, branches;
    const char* profile;
  };
  // An empty text counts as one line with no tokens. One closing line break adds no line, so 30
  // lines with it stay "lighter", while 31 lines turn "deeper". Only the logic decides this here,
  // as each preamble has at most three lines. A no-break space parts tokens like a blank does,
  // giving 3 for the second row.
  const Case cases[] = {
      {"", "", 1, 1, 0, 0, "lighter"},
      {"one two\u00a0three", lines(30, true), 1, 30, 3, 0, "lighter"},
      {"a\n\nb", lines(31, false), 3, 31, 2, 0, "deeper"},
      {"a", lines(30, true) + "\n", 1, 31, 1, 0, "deeper"},  // an empty 31st line counts
      {"a", "if a:\n  match b \nfor(c)", 1, 3, 1, 2, "lighter"},
  };
  for (const auto& c : cases) {
    const PlannerMeasures m = measure_planner_texts(c.preamble, c.logic);
    EXPECT_EQ(m.preamble_lines, c.preamble_lines) << c.preamble;
    EXPECT_EQ(m.logic_lines, c.logic_lines) << c.logic.size();
    EXPECT_EQ(m.strategy_tokens, c.tokens) << c.preamble;
    EXPECT_EQ(m.logic_branches, c.branches) << c.logic;
    EXPECT_EQ(m.execution_profile, c.profile) << c.logic.size();
  }
  struct Tone {
    const char* state;
    const char* badge_start;
  };
  // States are matched with their exact case: "Error" and the empty string fall through to the
  // emerald tone that "synced" has.
  const Tone tones[] = {{"saving", "bg-blue-50"},    {"draft", "bg-amber-50"},   {"error", "bg-red-50"},
                        {"synced", "bg-emerald-50"}, {"Error", "bg-emerald-50"}, {"", "bg-emerald-50"}};
  // Only the start of the class list is compared, so the rest of the styling can change freely.
  for (const auto& t : tones) EXPECT_TRUE(planner_sync_tone(t.state).badge.starts_with(t.badge_start)) << t.state;
}

TEST_F(PlannersWorkshopTest, GridShowsPlaceholdersThenCardsWithDefaultsAndTheEmptyState) {
  // Holding the database keeps the first load from finishing, so the placeholders can be seen
  // without a race. The returned callable lets the load go on.
  auto release = f.hold_database();
  f.mount(PlannersWorkshop);
  EXPECT_EQ(f.host().find_all_by_test_id("planner-placeholder").size(), 4u);  // before the first load
  release();
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("planner-card").size() == 2; }));
  // This row has NULL for version, model and description, so the three texts below are fallbacks
  // made for display.
  const auto bare = card("Écrivain");
  EXPECT_EQ(bare.find_by_test_id("planner-version").text(), "v1.0.0");
  EXPECT_EQ(bare.find_by_test_id("planner-model").text(), "default");
  EXPECT_EQ(bare.find_by_test_id("planner-description").text(),
            "No strategic objective defined for this planner node.");
  EXPECT_EQ(card("Research Lead").find_by_test_id("planner-version").text(), "v2.1");

  // A search without a match after loading must give the empty state, not the placeholders that
  // stand for a load in progress.
  f.id("planner-search").input("nothing like it");
  EXPECT_TRUE(f.id("planner-empty"));
  EXPECT_TRUE(f.host().find_by_text("No planners found"));
  EXPECT_TRUE(f.host().find_all_by_test_id("planner-placeholder").empty());
}

TEST_F(PlannersWorkshopTest, CreateStoresWhatTheModalShowsAndRefreshesTheRegistry) {
  open();
  card("Research Lead").find_by_test_id("planner-edit").click();  // edit first, then a new one clears it
  EXPECT_FALSE(f.id("planner-details"));                          // the edit button does not select
  f.id("planner-modal-cancel").click();
  f.id("planner-new").click();
  EXPECT_EQ(f.text("planner-modal-title"), "Initialize Planner Node");
  EXPECT_EQ(f.text("planner-modal-subtitle"),
            "Configure a new hierarchical planner for domain-specific orchestration.");
  // The edit form opened before had "Research Lead" here; a blank field shows nothing of it was
  // carried over.
  EXPECT_EQ(f.id("planner-form-name").prop("value"), "");
  f.id("planner-form-name").input("Ops <img src=x onerror=alert(1)>");
  f.id("planner-form-domain").input("ops");
  // Leaving a tab and coming back must keep what was typed there, blanks at both ends included,
  // because the save takes the texts from all tabs.
  f.id("planner-modal-tab-1").click();
  f.id("planner-form-instructions").input("  Step by step.  ");
  f.id("planner-modal-tab-2").click();
  f.id("planner-form-code").input("match x {}");
  f.id("planner-modal-tab-1").click();
  EXPECT_EQ(f.id("planner-form-instructions").prop("value"), "  Step by step.  ");
  // Without the hold the save could finish before the disabled button is looked at.
  auto release = f.hold_database();
  f.id("planner-modal-submit").click();
  EXPECT_TRUE(f.id("planner-modal-submit").disabled());  // the save is running
  release();
  // The modal closing and the new card appearing are awaited separately, as the grid shows the
  // third planner only after it has reloaded.
  ASSERT_TRUE(f.run_until([&] { return !f.id("planner-modal"); }));
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("planner-card").size() == 3; }));

  auto& s = f.store();
  EXPECT_EQ(s.text("SELECT instructions FROM planners WHERE domain = 'ops'"), "  Step by step.  ");
  EXPECT_EQ(s.text("SELECT code FROM planners WHERE domain = 'ops'"), "match x {}");
  // Neither value was typed: a new planner starts as version 1.0.0 with the json format.
  EXPECT_EQ(s.text("SELECT version || '/' || response_format FROM planners WHERE domain = 'ops'"), "1.0.0/json");
  // No setting and a server listing llama3 first: the fallback is installed, so it is chosen.
  EXPECT_EQ(s.text("SELECT model FROM planners WHERE domain = 'ops'"), "qwen2.5:7b-instruct");
  // The description was left alone, yet it is stored as a text and not as NULL.
  EXPECT_EQ(s.scalar("SELECT description IS NOT NULL FROM planners WHERE domain = 'ops'"), 1);
  EXPECT_NE(refreshed_at(), "never");
  // A hostile name is text on the card, never markup.
  EXPECT_THAT(f.host().html(), HasSubstr("Ops &lt;img src=x onerror=alert(1)&gt;"));
}

TEST_F(PlannersWorkshopTest, EditKeepsModelVersionFormatAndStoresAbsentTextsAsEmpty) {
  open();
  card("Écrivain").find_by_test_id("planner-edit").click();
  EXPECT_EQ(f.text("planner-modal-title"), "Modify Planner Strategy");
  // The element's text runs the leading "save" and the label together with no blank between them.
  EXPECT_EQ(f.text("planner-modal-submit"), "saveUpdate Strategy");
  f.id("planner-modal-tab-2").click();
  f.id("planner-modal-cancel").click();
  card("Research Lead").find_by_test_id("planner-edit").click();  // another planner, first tab again
  EXPECT_EQ(f.id("planner-form-name").prop("value"), "Research Lead");
  f.id("planner-modal-cancel").click();

  card("Écrivain").find_by_test_id("planner-edit").click();
  f.id("planner-form-name").input("Writer");
  f.id("planner-form-name").keydown("Escape");  // closes without saving, the field keeps its text
  EXPECT_FALSE(f.id("planner-modal"));
  // The typed name must not have reached the store. The card is therefore still found under its
  // old name on the next line.
  EXPECT_EQ(f.store().text("SELECT name FROM planners WHERE id = 2"), "Écrivain");
  card("Écrivain").find_by_test_id("planner-edit").click();
  f.id("planner-form-name").input("Writer");
  f.id("planner-modal-submit").click();
  ASSERT_TRUE(f.run_until([&] { return !f.id("planner-modal"); }));
  f.settle();
  auto& s = f.store();
  EXPECT_EQ(s.text("SELECT name FROM planners WHERE id = 2"), "Writer");
  // The fallbacks "default" and "v1.0.0" on the card are for display only; an edit must not write
  // them over the NULLs.
  EXPECT_EQ(s.scalar("SELECT model IS NULL AND version IS NULL FROM planners WHERE id = 2"), 1);
  // A new planner gets "json", so "text" here shows that the edit kept the stored format.
  EXPECT_EQ(s.text("SELECT response_format FROM planners WHERE id = 2"), "text");
  // Unlike model and version, the three texts pass through form fields, where NULL becomes an
  // empty string and is saved as one.
  EXPECT_EQ(s.scalar("SELECT description = '' AND instructions = '' AND code = '' FROM planners WHERE id = 2"), 1);
}

TEST_F(PlannersWorkshopTest, FailedWritesStayVisibleAndLeaveTheRegistryAlone) {
  open();
  // Makes SQLite abort each later insert into planners with a known message, which the modal must
  // then show. The two planners from the setup are already in place.
  f.store().exec(
      "CREATE TRIGGER refuse_planner BEFORE INSERT ON planners BEGIN SELECT RAISE(ABORT, 'planner store refused'); "
      "END;");
  f.id("planner-new").click();
  f.id("planner-form-name").input("Blocked");
  f.id("planner-modal-submit").click();
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(f.id("planner-modal-error")); }));
  EXPECT_THAT(f.text("planner-modal-error"), HasSubstr("planner store refused"));
  EXPECT_TRUE(f.id("planner-modal"));  // still open, with the typed name
  EXPECT_EQ(f.id("planner-form-name").prop("value"), "Blocked");
  // The button works again after the failure, so the user can retry with the text still in the
  // form.
  EXPECT_FALSE(f.id("planner-modal-submit").disabled());
  f.id("planner-modal-cancel").click();

  // Links planner 1 to an agent, which makes its deletion fail. Planner 2 has no link and can be
  // deleted further down.
  f.store().exec(
      "INSERT INTO agents (id, name, domain) VALUES (9, 'Holder', 'web');"
      "INSERT INTO agent_planners (planner_id, agent_id) VALUES (1, 9);");
  card("Research Lead").find_by_test_id("planner-delete").click();
  ASSERT_TRUE(f.run_until([&] { return static_cast<bool>(f.id("planners-notice")); }));
  EXPECT_THAT(f.text("planners-notice"), HasSubstr("Could not delete the planner: "));
  EXPECT_TRUE(card("Research Lead"));
  EXPECT_FALSE(f.id("planner-details"));  // deleting never selects
  // Covers both failures at once: neither the refused insert nor the refused delete may refresh
  // the registry.
  EXPECT_EQ(refreshed_at(), "never");

  // The counterpart: a delete that succeeds does refresh the registry, so the check above is not
  // passing merely because deletes skip that step.
  card("Écrivain").find_by_test_id("planner-delete").click();
  ASSERT_TRUE(f.run_until([&] { return !card("Écrivain"); }));
  f.settle();
  EXPECT_NE(refreshed_at(), "never");
}

TEST_F(PlannersWorkshopTest, DetailsShowDraftUntilDeployAndHeroEditsKeepTypedTexts) {
  open();
  card("Research Lead").click();
  ASSERT_TRUE(f.id("planner-details"));
  EXPECT_EQ(f.text("planner-sync-badge"), "synced");
  EXPECT_EQ(f.text("planner-action-message"), "Planner strategy is synced.");

  // The badge follows from comparing the typed text with the stored one, not from the mere fact of
  // typing, as the return to "synced" below shows.
  f.id("planner-preamble-input").input("Plan carefully.\nThen check.");
  EXPECT_EQ(f.text("planner-sync-badge"), "draft");
  EXPECT_EQ(f.text("planner-action-message"), "Draft planning changes are local until you deploy them.");
  f.id("planner-hero-name").input("Research Chief");  // the typed preamble stays
  EXPECT_EQ(f.id("planner-preamble-input").prop("value"), "Plan carefully.\nThen check.");
  EXPECT_EQ(f.text("planner-sync-badge"), "draft");
  // The name is still changed at this point, yet the badge reads "synced": an edited name alone
  // does not make a draft.
  f.id("planner-preamble-input").input("Plan carefully.");  // back to the stored text
  EXPECT_EQ(f.text("planner-sync-badge"), "synced");
  f.id("planner-preamble-input").input("Plan carefully.\nThen check.");

  // Keeps the write waiting so that the short "saving" state can be read before the success
  // message replaces it.
  auto release = f.hold_database();
  f.id("planner-deploy").click();
  EXPECT_EQ(f.text("planner-sync-badge"), "saving");
  release();
  ASSERT_TRUE(
      f.run_until([&] { return f.text("planner-action-message") == "Planner strategy deployed successfully."; }));
  EXPECT_EQ(f.text("planner-sync-badge"), "synced");  // the selection holds the stored copy now
  // One deploy leaves both the name from the hero and the preamble in the store.
  EXPECT_EQ(f.store().text("SELECT name || '|' || instructions FROM planners WHERE id = 1"),
            "Research Chief|Plan carefully.\nThen check.");

  // Added only after the first deploy, which has to succeed. The second deploy has no new text but
  // still writes, so the trigger turns it into an error.
  f.store().exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON planners BEGIN SELECT RAISE(ABORT, 'no'); END;");
  f.id("planner-deploy").click();
  ASSERT_TRUE(f.run_until([&] { return f.text("planner-sync-badge") == "error"; }));
  EXPECT_EQ(f.text("planner-action-message"), "Failed to deploy planner strategy.");

  f.id("planner-details-close").click();
  EXPECT_TRUE(f.id("planner-grid"));
}

TEST_F(PlannersWorkshopTest, DetailsMeasureTheTextsAndOfferTheServersModels) {
  open();
  card("Écrivain").click();
  // The selector's text is its options run together: the default entry, then the two models from
  // the server. The model list arrives on its own, so the test waits for the full text.
  ASSERT_TRUE(f.run_until(
      [&] { return f.id("planner-hero-model").text() == "Default modelllama3:latestqwen2.5:7b-instruct"; }));
  auto values = f.host().find_all_by_test_id("planner-metric-value");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[1].text(), "1");  // an empty preamble still counts one line
  EXPECT_EQ(values[2].text(), "0");
  // A NULL model is named "default" here, as on the card.
  EXPECT_EQ(values[3].text(), "default");
  auto bodies = f.host().find_all_by_test_id("planner-side-body");
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(
      bodies[2].text(),
      "Current draft has 0 strategy tokens and 1 lines of logic, giving this planner a lighter execution profile.");
  f.id("planner-details-tab-1").click();
  f.id("planner-logic-input").input("fn a() {}\n  if b:\nfor(x)\n");
  // Fetched again to read the values after the edit. The figure goes from 0 to 2 with no deploy,
  // so the measures follow the typed draft and not the stored code.
  values = f.host().find_all_by_test_id("planner-metric-value");
  EXPECT_EQ(values[2].text(), "2");
  EXPECT_EQ(f.host().find_all_by_test_id("planner-signal-value")[2].text(), "Hybrid");
  // An emptied version shows a bare "v". The "v1.0.0" fallback seen on the card for a NULL version
  // does not apply to a text cleared by hand.
  f.id("planner-hero-version-input").input("");
  EXPECT_EQ(f.text("planner-hero-version"), "v");
}

}  // namespace
}  // namespace kestrune::screens::planners
