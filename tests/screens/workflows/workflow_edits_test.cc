/*
 * Fixes the rules for editing, storing, listing and colouring workflows. Parsing, field edits and
 * status colours are checked as plain functions on values, while the backend calls and loaders run
 * against a store that each test creates for itself, so the tests share no rows and can run in any
 * order. An edit passes through two stages: a field function changes the record in memory, and a
 * second function turns it into the form that is written. Loaders are asynchronous and are run to
 * completion by run_sync before their rows are checked.
 */
#include "screens/workflows/workflow_edits.h"

#include "screens/workflows/workflow_fixture.h"
#include "screens/workflows/workflow_loaders.h"
#include "screens/workflows/workflow_status_tone.h"

#include <gtest/gtest.h>

namespace kestrune::screens::workflows {
namespace {

using testing::WorkflowStore;

// Two outcomes must stay apart: text that is no whole number gives nullopt, while a readable
// number below one is raised to 1.
TEST(ParseStepOrder, ReadsOnlySignedWholeNumbersAndRaisesThemToOne) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  // The range check comes before the raising. The lowest int64 value is still readable and becomes
  // 1, but one below it is refused, as is one above the highest, so neither end is clamped.
  // Spaces, double signs and non-ASCII bytes are refused too.
  const Case cases[] = {
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"1.5", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"+-3", std::nullopt},
      {"0", 1},
      {"-5", 1},
      {"+7", 7},
      {"12", 12},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", 1},
      {"-9223372036854775809", std::nullopt},
      {"\xd9\xa3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_step_order(c.text), c.want) << "text: '" << c.text << "'";
}

TEST(WorkflowFields, ABlankDescriptionIsStoredAsNoneEverythingElseAsTyped) {
  backend::WorkflowRecord w;
  w.description = "old";
  // Typed text stays as typed until it is written; a blank one is written as none.
  EXPECT_EQ(with_workflow_field(w, WorkflowField::kDescription, " \n\t").description, " \n\t");
  EXPECT_FALSE(stored_workflow(with_workflow_field(w, WorkflowField::kDescription, "")).description);
  EXPECT_FALSE(stored_workflow(with_workflow_field(w, WorkflowField::kDescription, " \n\t")).description);
  // Only an entirely blank description becomes none; spaces around other text are kept, so storing
  // does not trim.
  EXPECT_EQ(stored_workflow(with_workflow_field(w, WorkflowField::kDescription, " x ")).description, " x ");
  EXPECT_EQ(with_workflow_field(w, WorkflowField::kName, "").name, "");
  EXPECT_EQ(with_workflow_field(w, WorkflowField::kStatus, "paused").status, "paused");
  EXPECT_EQ(with_workflow_field(w, WorkflowField::kTriggerType, "event").trigger_type, "event");
  backend::WorkflowStepRecord s;
  s.step_order = 3;
  // An unreadable order gives no record at all, so the caller has nothing to apply. A readable
  // "-2" gives a record with order 1.
  EXPECT_FALSE(with_step_field(s, StepField::kOrder, "x"));
  EXPECT_EQ(with_step_field(s, StepField::kOrder, "-2")->step_order, 1);
  EXPECT_EQ(with_step_field(s, StepField::kPrompt, "")->prompt, "");
}

TEST(WorkflowEdits, NewWorkflowsAreManualDrafts) {
  WorkflowStore s;
  auto id = backend::create_workflow(s.store.conn());
  ASSERT_TRUE(id);
  // Read back from the database, so the defaults are checked as stored.
  auto w = backend::get_workflow(s.store.conn(), *id);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->name, "New Workflow");
  EXPECT_EQ(w->description, "New workflow");
  EXPECT_EQ(w->trigger_type, "manual");
  EXPECT_FALSE(w->trigger_config);
  EXPECT_EQ(w->status, "draft");
}

TEST(WorkflowEdits, AddedStepsGoAfterTheHighestOrder) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("W");
  const int64_t empty = s.add_workflow("Empty");
  // The orders leave gaps on purpose: the new step must get 5 + 1 = 6, where counting the two
  // steps would give 3. Its name takes the same number.
  s.add_step(w, 2, "a", false);
  s.add_step(w, 5, "b", false);
  auto added = backend::add_workflow_step(s.store.conn(), w);
  ASSERT_TRUE(added);
  // With no steps there is no highest order, and numbering starts at 1.
  ASSERT_TRUE(backend::add_workflow_step(s.store.conn(), empty));
  auto steps = *backend::list_workflow_steps(s.store.conn(), w);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2].id, *added);
  EXPECT_EQ(steps[2].step_order, 6);
  EXPECT_EQ(steps[2].name, "Step 6");
  EXPECT_EQ(steps[2].prompt, "Describe the action this workflow step should perform.");
  EXPECT_TRUE(steps[2].enabled);
  EXPECT_EQ(backend::list_workflow_steps(s.store.conn(), empty)->at(0).step_order, 1);
  // Adding a step must also move the workflow's own update time away from its seeded value.
  EXPECT_NE(s.store.text("SELECT updated_at FROM workflows WHERE id = " + std::to_string(w)), "2026-01-01 10:00:00");
}

TEST(WorkflowEdits, DeletingAStepRenumbersTheRestInListOrder) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("W");
  const int64_t first = s.add_step(w, 1, "first");
  // Both remaining steps have order 4, so creation time decides between them: "early" comes first
  // although it was inserted last. Renumbering turns 4 and 4 into 1 and 2.
  const int64_t late = s.add_step(w, 4, "late", true, "2026-01-01 09:00:05");
  const int64_t early = s.add_step(w, 4, "early", false, "2026-01-01 09:00:01");
  ASSERT_TRUE(backend::delete_workflow_step(s.store.conn(), first));
  auto steps = *backend::list_workflow_steps(s.store.conn(), w);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].id, early);
  EXPECT_EQ(steps[0].step_order, 1);
  EXPECT_EQ(steps[1].id, late);
  EXPECT_EQ(steps[1].step_order, 2);
  // An unknown step deletes and renumbers nothing.
  s.store.exec("UPDATE workflow_steps SET step_order = 9 WHERE id = " + std::to_string(late));
  ASSERT_TRUE(backend::delete_workflow_step(s.store.conn(), 999999));
  EXPECT_EQ(s.store.scalar("SELECT step_order FROM workflow_steps WHERE id = " + std::to_string(late)), 9);
}

TEST(WorkflowEdits, ARenumberingThatFailsPartWayLeavesTheStepsAsTheyWere) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("W");
  const int64_t a = s.add_step(w, 1, "a");
  s.add_step(w, 2, "b");
  s.add_step(w, 3, "c");
  // Deleting the first step lets "b" become 1, but the trigger refuses the move of "c" from 3 to
  // 2. The failure thus comes after the delete, and the expected 1,2,3 requires the deleted step
  // to be back as well.
  s.store.exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF step_order ON workflow_steps WHEN NEW.step_order = 2 "
      "BEGIN SELECT RAISE(ABORT, 'no'); END;");
  EXPECT_FALSE(backend::delete_workflow_step(s.store.conn(), a));
  // The sorted subquery feeds group_concat its rows in order, as the function by itself promises
  // none.
  EXPECT_EQ(s.store.text("SELECT group_concat(step_order) FROM (SELECT step_order FROM workflow_steps "
                         "ORDER BY step_order)"),
            "1,2,3");
}

TEST(WorkflowEdits, DeletingAWorkflowTakesItsStepsRunsAndStepRuns) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("W");
  const int64_t kept = s.add_workflow("Kept");
  s.add_step(w, 1, "A");
  s.add_step(kept, 1, "K");
  // Running both workflows gives each a run and a step run. A count of one in every table then
  // shows that the deleted workflow's rows went and the other's stayed.
  ASSERT_TRUE(s.run(w));
  ASSERT_TRUE(s.run(kept));
  ASSERT_TRUE(backend::delete_workflow(s.store.conn(), w));
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflows"), 1);
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_steps"), 1);
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_runs"), 1);
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_step_runs"), 1);
}

TEST(WorkflowLoaders, ListInTheirOrdersAndReadNothingWithoutASelection) {
  WorkflowStore s;
  // The first two share an update time, so creation time must break the tie, newest first. The
  // third is the oldest by creation but was updated last, so it leads.
  const int64_t older = s.add_workflow("older", "2026-01-01 10:00:00", "2026-01-01 08:00:00");
  const int64_t newer = s.add_workflow("newer", "2026-01-01 10:00:00", "2026-01-01 09:00:00");
  const int64_t updated = s.add_workflow("updated", "2026-01-02 10:00:00", "2026-01-01 07:00:00");
  auto workflows = testing::run_sync(load_workflows(s.database()));
  ASSERT_EQ(workflows.size(), 3u);
  EXPECT_EQ(workflows[0].id, updated);
  EXPECT_EQ(workflows[1].id, newer);
  EXPECT_EQ(workflows[2].id, older);

  // Run 1 has a conversation and run 2 has none, which decides whether executions can be found for
  // them. The step runs go in with order 3 before order 1, so insertion order cannot pass for
  // sorting.
  s.store.exec(
      "INSERT INTO conversations (id, title) VALUES (77, 'c');"
      "INSERT INTO workflow_runs (id, workflow_id, conversation_id, status, created_at) VALUES "
      "(1, " +
      std::to_string(older) +
      ", 77, 'completed', '2026-01-01 10:00:00'),"
      "(2, " +
      std::to_string(older) +
      ", NULL, 'failed', '2026-01-02 10:00:00');"
      "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt) VALUES (5, " +
      std::to_string(older) + ", 1, 'a', 'p'), (6, " + std::to_string(older) +
      ", 3, 'c', 'p');"
      "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status) VALUES "
      "(11, 1, 6, 3, 'completed'), (10, 1, 5, 1, 'completed');");
  // The padded seconds keep the times equal in length, so they sort correctly as text. Ids 100 to
  // 111 run from oldest to newest.
  for (int i = 0; i < 12; ++i) {
    s.store.exec("INSERT INTO execution_runs (id, conversation_id, user_query, started_at) VALUES (" +
                 std::to_string(100 + i) + ", 77, 'q', '2026-01-01 10:00:" + (i < 10 ? "0" : "") + std::to_string(i) +
                 "')");
  }
  auto runs = testing::run_sync(load_workflow_runs(s.database(), older));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, 2);
  auto executions = testing::run_sync(load_workflow_run_executions(s.database(), 1));
  // Twelve executions exist and ten are returned, newest first: 111 down to 102, leaving out 100
  // and 101.
  ASSERT_EQ(executions.size(), 10u);
  EXPECT_EQ(executions[0].id, 111);
  EXPECT_EQ(executions[9].id, 102);
  EXPECT_TRUE(testing::run_sync(load_workflow_run_executions(s.database(), 2)).empty());  // no conversation
  auto step_runs = testing::run_sync(load_workflow_step_runs(s.database(), 1));
  ASSERT_EQ(step_runs.size(), 2u);
  EXPECT_EQ(step_runs[0].step_order, 1);
  EXPECT_EQ(step_runs[1].step_order, 3);

  // Steps and runs exist in the store by now, so an empty result here comes from the missing
  // selection and not from empty tables.
  EXPECT_TRUE(testing::run_sync(load_workflow_steps(s.database(), std::nullopt)).empty());
  EXPECT_TRUE(testing::run_sync(load_workflow_runs(s.database(), std::nullopt)).empty());
  EXPECT_TRUE(testing::run_sync(load_workflow_run_events(s.database(), std::nullopt)).empty());
  // A failing query reads as no rows.
  s.store.exec("DROP TABLE workflow_step_runs");
  EXPECT_TRUE(testing::run_sync(load_workflow_step_runs(s.database(), 1)).empty());
}

// Tone and badge are separate mappings and need not agree: "paused" has a red tone but a blue
// badge, and "active" a green tone with the same blue one. Text without a match, including
// "Completed" with a capital or "failed " with a trailing space, falls back to slate and blue.
TEST(WorkflowStatusTones, CompareTheStoredTextExactly) {
  struct Case {
    std::string_view status, tone, badge;
  };
  constexpr Case cases[] = {
      {"completed", "green", "bg-emerald-50 text-emerald-600"},
      {"Completed", "slate", "bg-blue-50 text-blue-600"},
      {"failed", "red", "bg-red-50 text-red-600"},
      {"error", "red", "bg-red-50 text-red-600"},
      {"paused", "red", "bg-blue-50 text-blue-600"},
      {"active", "green", "bg-blue-50 text-blue-600"},
      {"success", "green", "bg-emerald-50 text-emerald-600"},
      {"draft", "blue", "bg-blue-50 text-blue-600"},
      {"running", "slate", "bg-blue-50 text-blue-600"},
      {"", "slate", "bg-blue-50 text-blue-600"},
      {"failed ", "slate", "bg-blue-50 text-blue-600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workflow_status_tone(c.status), c.tone) << "'" << c.status << "'";
    EXPECT_EQ(workflow_status_badge_class(c.status), c.badge) << "'" << c.status << "'";
  }
  // Evaluated by the compiler, so the function must stay constexpr for this test to build.
  static_assert(workflow_status_tone("paused") == "red");
}

}  // namespace
}  // namespace kestrune::screens::workflows
