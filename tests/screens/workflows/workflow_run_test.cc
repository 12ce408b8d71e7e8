/*
 * Checks how a workflow run turns its steps into prompts, messages and rows. Each test fills a
 * fresh WorkflowStore with a workflow and its steps, calls run, with canned replies where their
 * content matters, and reads the run and step run rows back. The result of run is either the new
 * run's id or an error, and a run that failed can still return its id, so the tests check the
 * result and the stored status separately. Steps and triggers have to be in place before run is
 * called, because the rows are read only after it returns.
 */
#include "screens/workflows/workflow_run.h"

#include "screens/workflows/workflow_fixture.h"

#include <gtest/gtest.h>

namespace kestrune::screens::workflows {
namespace {

using testing::CannedRun;
using testing::WorkflowStore;

// Having nothing to send is a recorded failure, not an error: run still returns an id, and the
// reason is in the row's error_message. No conversation, step run or prompt may be left behind.
TEST(RunWorkflow, AWorkflowWithoutEnabledStepsFailsWithoutAConversation) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("Nightly");
  s.add_step(w, 1, "A", false);
  auto run = s.run(w);
  ASSERT_TRUE(run) << run.error().to_string();
  auto runs = s.runs(w);
  // An ASSERT, because runs[0] is read next and an empty list would make that undefined.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, *run);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_EQ(runs[0].error_message, "Workflow has no enabled steps.");
  EXPECT_FALSE(runs[0].conversation_id);
  EXPECT_TRUE(runs[0].finished_at);
  EXPECT_TRUE(s.step_runs(*run).empty());
  EXPECT_TRUE(s.prompts.empty());
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM conversations"), 0);
}

TEST(RunWorkflow, SendsEnabledStepsInOrderWithTheirStoredNumbers) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("Report");
  // Equal orders run in creation order; the disabled step 2 is skipped.
  s.add_step(w, 3, "Third", true, "2026-01-01 09:00:03", "write it up");
  // Of the two steps with order 1, the one created later is added first. Sorting by insertion
  // would send "Later one" first; only the creation time puts "Early one" ahead.
  s.add_step(w, 1, "Later one", true, "2026-01-01 09:00:02", "second");
  s.add_step(w, 1, "Early one", true, "2026-01-01 09:00:01", "first");
  s.add_step(w, 2, "Off", false);
  // Replies are used up in sending order, not in the order the steps were added: r1 answers "Early
  // one", r2 "Later one" and r3 "Third". Only the last carries a final response that differs from
  // its reply.
  auto run = s.run(w, {{.reply = "r1"}, {.reply = "r2"}, {.reply = "r3", .final_response = "  final words \n"}});
  ASSERT_TRUE(run) << run.error().to_string();

  ASSERT_EQ(s.prompts.size(), 3u);
  // The number in the prompt is the stored step_order, not the position in the run, so two prompts
  // say "Step 1" and none says "Step 2".
  EXPECT_EQ(s.prompts[0], "Workflow: Report\nStep 1 - Early one\n\nfirst");
  EXPECT_EQ(s.prompts[1], "Workflow: Report\nStep 1 - Later one\n\nsecond");
  EXPECT_EQ(s.prompts[2], "Workflow: Report\nStep 3 - Third\n\nwrite it up");

  auto runs = s.runs(w);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "completed");
  // The summary is the last output alone, padded as the engine stored it.
  EXPECT_EQ(runs[0].summary, "  final words \n");
  EXPECT_FALSE(runs[0].error_message);
  ASSERT_TRUE(runs[0].conversation_id);
  const int64_t conversation = *runs[0].conversation_id;
  EXPECT_EQ(s.store.text("SELECT title FROM conversations WHERE id = " + std::to_string(conversation)),
            "Workflow Run: Report");
  // The first 12 characters of each prompt are "Workflow: Re". The conversation keeps the plain
  // reply r3, while the summary above holds the final response. Sorting by id after created_at
  // keeps messages with equal times in the order they were written.
  EXPECT_EQ(s.store.text("SELECT group_concat(role || ':' || substr(content, 1, 12), '|') FROM "
                         "(SELECT role, content FROM messages WHERE conversation_id = " +
                         std::to_string(conversation) + " ORDER BY created_at, id)"),
            "user:Workflow: Re|assistant:r1|user:Workflow: Re|assistant:r2|user:Workflow: Re|assistant:r3");

  auto steps = s.step_runs(*run);
  ASSERT_EQ(steps.size(), 3u);
  for (const auto& step : steps) {
    EXPECT_EQ(step.status, "completed");
    EXPECT_TRUE(step.execution_run_id);
    EXPECT_TRUE(step.finished_at);
  }
  EXPECT_EQ(steps[0].output, "r1");
  EXPECT_EQ(steps[2].step_order, 3);
}

// How one step's own execution run decides the step, and what it stores.
TEST(RunWorkflow, JudgesAStepByItsOwnExecutionRun) {
  // The expected status holds for the step run and for the whole workflow run, since the workflow
  // has just this one step.
  struct Case {
    const char* name;
    CannedRun canned;
    const char* status;
    std::optional<std::string> output;
    std::optional<std::string> error;
    // Whether the step run row carries an execution_run_id.
    bool linked;
  };
  // Only the exact lower-case "failed" fails a step; "Failed", "cancelled" and "running" all count
  // as completed. The output is the final response unless that is blank, and then the reply. An
  // error with words in it is stored with its padding, as " boom " shows, and a blank one is
  // replaced by a text naming the step. A failed execution run whose id was not reported is not
  // linked, so its status has no say. In a structured reply, the non-blank messages are joined by
  // an empty line.
  const Case cases[] = {
      {.name = "completed",
       .canned = {.reply = "R", .final_response = "F"},
       .status = "completed",
       .output = "F",
       .error = std::nullopt,
       .linked = true},
      {.name = "capital Failed is no failure",
       .canned = {.reply = "R", .status = "Failed", .error_message = "E"},
       .status = "completed",
       .output = "R",
       .error = std::nullopt,
       .linked = true},
      {.name = "cancelled",
       .canned = {.reply = "R", .status = "cancelled"},
       .status = "completed",
       .output = "R",
       .error = std::nullopt,
       .linked = true},
      {.name = "still running",
       .canned = {.reply = "R", .status = "running"},
       .status = "completed",
       .output = "R",
       .error = std::nullopt,
       .linked = true},
      {.name = "blank final response",
       .canned = {.reply = "R", .final_response = " \n\t"},
       .status = "completed",
       .output = "R",
       .error = std::nullopt,
       .linked = true},
      {.name = "failed with error",
       .canned = {.reply = "R", .status = "failed", .final_response = "F", .error_message = " boom "},
       .status = "failed",
       .output = "F",
       .error = " boom ",
       .linked = true},
      {.name = "failed, blank error",
       .canned = {.reply = "R", .status = "failed", .error_message = "  "},
       .status = "failed",
       .output = "R",
       .error = "Workflow step 4 failed without a detailed execution error.",
       .linked = true},
      {.name = "no run recorded",
       .canned = {.reply = "R", .status = std::nullopt},
       .status = "completed",
       .output = "R",
       .error = std::nullopt,
       .linked = false},
      {.name = "a run whose id was not told",
       .canned = {.reply = "R", .status = "failed", .reports_id = false},
       .status = "completed",
       .output = "R",
       .error = std::nullopt,
       .linked = false},
      {.name = "structured reply shows its words",
       .canned = {.reply = R"({"status":"completed","artifacts":[],"messages":[{"message":"Hello","role":"assistant"},)"
                           R"({"message":" ","role":"assistant"},{"message":"World","role":"assistant"}],"sources":[],)"
                           R"("attachments":[],"charts":[]})"},
       .status = "completed",
       .output = "Hello\n\nWorld",
       .error = std::nullopt,
       .linked = true},
      {.name = "structured reply without words stays as it is",
       .canned = {.reply = R"({"status":"completed","messages":[]})"},
       .status = "completed",
       .output = R"({"status":"completed","messages":[]})",
       .error = std::nullopt,
       .linked = true},
  };
  // A new store for each case keeps rows from one case out of the next. A failing ASSERT leaves
  // the whole test, so the cases after it do not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkflowStore s;
    const int64_t w = s.add_workflow("W");
    // The only step is numbered 4, so the fallback error "Workflow step 4 failed..." must come
    // from the stored number and not from its position, which would give 1.
    s.add_step(w, 4, "Only");
    auto run = s.run(w, {c.canned});
    ASSERT_TRUE(run) << run.error().to_string();
    auto steps = s.step_runs(*run);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].status, c.status);
    EXPECT_EQ(steps[0].output, c.output);
    EXPECT_EQ(steps[0].error_message, c.error);
    EXPECT_EQ(steps[0].execution_run_id.has_value(), c.linked);
    auto runs = s.runs(w);
    EXPECT_EQ(runs[0].status, c.status);
    // The status is a plain C string, so it is compared through std::string; == on two pointers
    // would compare addresses. A failed run takes over the step's error and has no summary, even
    // where the step has an output.
    if (c.status == std::string("failed")) {
      EXPECT_EQ(runs[0].error_message, c.error);
      EXPECT_FALSE(runs[0].summary);
    } else {
      EXPECT_EQ(runs[0].summary, c.output);
    }
  }
}

TEST(RunWorkflow, AStepWithoutARunOfItsOwnDoesNotTakeAnEarlierStepsRun) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("W");
  s.add_step(w, 1, "A");
  s.add_step(w, 2, "B");
  // The first step has a linked run with the final response "first", the second has none. If the
  // second step looked up the latest run instead of its own, it would be linked and its output
  // would be "first" instead of "two".
  auto run = s.run(w, {{.reply = "one", .status = "completed", .final_response = "first"},
                       {.reply = "two", .status = std::nullopt}});
  ASSERT_TRUE(run);
  auto steps = s.step_runs(*run);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_TRUE(steps[0].execution_run_id);
  EXPECT_FALSE(steps[1].execution_run_id);
  EXPECT_EQ(steps[1].output, "two");
  EXPECT_EQ(s.runs(w)[0].summary, "two");
}

TEST(RunWorkflow, AFailingMiddleStepEndsTheRun) {
  WorkflowStore s;
  const int64_t w = s.add_workflow("W");
  s.add_step(w, 1, "A");
  s.add_step(w, 2, "B");
  s.add_step(w, 3, "C");
  // Two replies are enough for three steps, because the failure of the second must keep the third
  // from being sent.
  auto run = s.run(w, {{.reply = "ok"}, {.reply = "bad", .status = "failed", .error_message = "tool broke"}});
  ASSERT_TRUE(run);
  EXPECT_EQ(s.prompts.size(), 2u);
  auto steps = s.step_runs(*run);
  // Step C gets no row at all, not even a skipped or pending one.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].status, "completed");
  EXPECT_EQ(steps[1].status, "failed");
  auto runs = s.runs(w);
  EXPECT_EQ(runs[0].status, "failed");
  EXPECT_EQ(runs[0].error_message, "tool broke");
  // The output "ok" of the completed first step does not become the summary of a failed run.
  EXPECT_FALSE(runs[0].summary);
}

TEST(RunWorkflow, AMissingWorkflowWritesNothing) {
  WorkflowStore s;
  // Unlike a workflow without enabled steps, an unknown id comes back as an error, since there is
  // no workflow to record a run for.
  auto run = s.run(4242);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().to_string(), "Workflow 4242 not found.");
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_runs"), 0);
}

// Each statement refused by a trigger: what the run returns and how it leaves
// its rows. Recorded failures return the run id; database errors return the
// error and close what is still open with its text.
TEST(RunWorkflow, EachFailingStatementEndsTheRunWithItsText) {
  struct Case {
    const char* name;
    // The part of the CREATE TRIGGER statement after the trigger's name; the loop adds the
    // beginning and the closing semicolon.
    const char* trigger;
    bool returns_run;
    std::string run_status;  // "" when no run row is left
    // An empty text here means that the stored message is not checked, not that it must be empty.
    std::string run_error;
    // The expected step run rows in order. Their number is checked too, so an empty list means
    // that no step run may exist.
    std::vector<std::string> step_statuses;
    std::string step_error;
  };
  // Only "run completion" gets past the first step, so it alone expects two rows. The trigger of
  // "step run close" refuses just the status "completed", which leaves the way open for closing
  // the same row as "failed" with the text "no close".
  const Case cases[] = {
      {"run insert", "BEFORE INSERT ON workflow_runs BEGIN SELECT RAISE(ABORT, 'no runs'); END", false, "", "", {}, ""},
      {"conversation",
       "BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'no chats'); END",
       true,
       "failed",
       "Failed to create workflow conversation: no chats",
       {},
       ""},
      {"conversation link",
       "BEFORE UPDATE OF conversation_id ON workflow_runs BEGIN SELECT RAISE(ABORT, 'no link'); END",
       false,
       "failed",
       "no link",
       {},
       ""},
      {"step run insert",
       "BEFORE INSERT ON workflow_step_runs BEGIN SELECT RAISE(ABORT, 'no step runs'); END",
       false,
       "failed",
       "no step runs",
       {},
       ""},
      {"user message",
       "BEFORE INSERT ON messages WHEN NEW.role = 'user' BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
       true,
       "failed",
       "Failed to persist workflow step 1 input: disk says no",
       {"failed"},
       "Failed to persist workflow step 1 input: disk says no"},
      {"assistant message",
       "BEFORE INSERT ON messages WHEN NEW.role = 'assistant' BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
       true,
       "failed",
       "Failed to persist workflow step 1 output: disk says no",
       {"failed"},
       "Failed to persist workflow step 1 output: disk says no"},
      {"step run close",
       "BEFORE UPDATE ON workflow_step_runs WHEN NEW.status = 'completed' BEGIN SELECT RAISE(ABORT, 'no close'); "
       "END",
       false,
       "failed",
       "no close",
       {"failed"},
       "no close"},
      {"run completion",
       "BEFORE UPDATE ON workflow_runs WHEN NEW.status = 'completed' BEGIN SELECT RAISE(ABORT, 'no finish'); END",
       false,
       "failed",
       "no finish",
       {"completed", "completed"},
       ""},
      {"run failure record",
       "BEFORE UPDATE ON workflow_runs WHEN NEW.status = 'failed' BEGIN SELECT RAISE(ABORT, 'stuck'); END",
       false,
       "running",
       "",
       {"failed"},
       "Failed to persist workflow step 1 input: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkflowStore s;
    const int64_t w = s.add_workflow("W");
    s.add_step(w, 1, "A");
    s.add_step(w, 2, "B");
    // Created after the workflow and its steps, so that it can only refuse what the run itself
    // writes.
    s.store.exec(std::string("CREATE TRIGGER refuse ") + c.trigger + ";");
    // The trigger of this case fires only when a failure is being recorded, so a second one has to
    // cause a failure first. The user message is refused with "x", the step closes as failed, and
    // then the update of the run is refused, which leaves it "running".
    if (c.name == std::string("run failure record")) {
      s.store.exec(
          "CREATE TRIGGER refuse_user BEFORE INSERT ON messages WHEN NEW.role = 'user' "
          "BEGIN SELECT RAISE(ABORT, 'x'); END;");
    }
    auto run = s.run(w);
    EXPECT_EQ(run.has_value(), c.returns_run) << (run ? "" : run.error().to_string());
    // When an error is returned and the run could still be closed, the returned text and the
    // stored text must be the same.
    if (!run && c.run_status == "failed") {
      EXPECT_EQ(run.error().to_string(), c.run_error);
    }
    auto runs = s.runs(w);
    // Without a run row there is no id to look up step runs with, so the case ends here.
    if (c.run_status.empty()) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, c.run_status);
    if (!c.run_error.empty()) {
      EXPECT_EQ(runs[0].error_message, c.run_error);
    }
    auto steps = s.step_runs(runs[0].id);
    // Guards the indexing into step_statuses below. It also makes steps.back() valid, as each case
    // with a step_error expects at least one step row.
    ASSERT_EQ(steps.size(), c.step_statuses.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].status, c.step_statuses[i]) << i;
    if (!c.step_error.empty()) {
      EXPECT_EQ(steps.back().error_message, c.step_error);
    }
  }
}

}  // namespace
}  // namespace kestrune::screens::workflows
