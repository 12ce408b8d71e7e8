// Running work items, their manual status changes, hand-offs and work items
// made from artifact surfaces, through the views' own buttons, on a real
// database with a stand-in engine that records a canned execution run.
#include "workspace_harness.h"

#include "engine/structured_result.h"
#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/work_item_runner.h"

#include <gtest/gtest.h>

#include <future>

namespace kestrune::screens::work_items {
namespace {

using testing::CannedRun;
using testing::WorkspaceHarness;

// Lets a test wait for a cancellation that is expected to change nothing and so leaves no trace to
// wait for. The state and the run are taken by value because a coroutine can outlive its caller's
// arguments; the flag is only pointed to and must live until it is set.
ui::Task<void> cancel_and_flag(screens::WorkspaceState ws, screens::RunningWorkItem run, bool* finished) {
  co_await cancel_work_item_run_task(std::move(ws), std::move(run));
  *finished = true;
}

// The tests act through the rendered buttons and then read the database and the workspace state.
// What the engine answers is scripted before the click. Tests that loop over cases build their own
// harness for each one and leave this one unused.
class Runner : public ::testing::Test {
 protected:
  // Mounts the views, waits for the list to load and opens the item with this id, wherever it
  // stands in the list. A failed assertion leaves only this helper, so the calling test goes on
  // after it.
  void open(int64_t id) {
    h.mount();
    ASSERT_TRUE(h.wait([&] { return h.ws().work_items.peek() && !h.ws().work_items.peek()->empty(); }));
    for (const auto& w : *h.ws().work_items.peek()) {
      if (w.id == id) h.ws().workspace_work_item.set(w);
    }
    ASSERT_TRUE(h.wait([&] { return h.id("work-item-workspace-panel").exists(); }));
  }
  // Clicks the panel's run button and waits for the run to end.
  void run_from_panel(int64_t id) {
    h.id("work-item-panel-run").click();
    // Any earlier end event of the item also satisfies this wait, so the helper fits only the
    // first run of an item.
    ASSERT_TRUE(h.wait([&] {
      return !h.ws().is_generating.peek() &&
             h.scalar(
                 "SELECT COUNT(*) FROM work_item_events WHERE event_type IN ('run_completed', 'run_blocked') "
                 "AND work_item_id = " +
                 std::to_string(id)) > 0;
    }));
    h.settle();
  }
  // The column name is pasted into the query, so it must be a plain name. A NULL is returned as
  // the text <null>, which keeps it apart from an empty string.
  std::string col(const std::string& column, int64_t id) {
    return h.text("SELECT IFNULL(" + column + ", '<null>') FROM work_items WHERE id = " + std::to_string(id));
  }
  WorkspaceHarness h;
};

TEST_F(Runner, TheItemIsJudgedByItsOwnRun) {
  engine::StructuredResponse structured;
  // The middle message is blank. The excerpt leaves it out and joins the other two with an empty
  // line, while the stored reply keeps the serialized text as it is.
  structured.messages = {{"Report written.", "assistant"}, {"  ", "assistant"}, {"See the file.", "assistant"}};
  const std::string structured_text = *engine::serialize_structured_response(structured);
  struct Case {
    const char* what;
    CannedRun run;
    // Adds a finished run to the same conversation before the item is started, to show that it is
    // not mistaken for the item's own.
    bool older_run = false;
    std::string status;
    std::optional<std::string> run_status;  // as written into the metadata
    std::string excerpt;
    std::string time;  // empty: now
  };
  // Only a completed run makes the item done; each other outcome blocks it. For a failed run the
  // excerpt is the error message, then the final response if the error is blank, then the reply if
  // there is neither. The recorded time is the finish time, 10:00:05.250, but the run without one
  // records 10:00:00. When the engine reports no run id, the status is missing_run, even if a run
  // was in fact stored.
  const Case cases[] = {
      {"completed",
       {.reply = "r", .final_response = "Final words."},
       false,
       "done",
       "completed",
       "Final words.",
       "2026-12-26 10:00:05.250"},
      {"completed, structured answer",
       {.reply = structured_text, .final_response = structured_text},
       false,
       "done",
       "completed",
       "Report written.\n\nSee the file.",
       "2026-12-26 10:00:05.250"},
      {"failed with its error",
       {.status = "failed", .final_response = "x", .error_message = "Step 1 failed."},
       false,
       "blocked",
       "failed",
       "Step 1 failed.",
       "2026-12-26 10:00:05.250"},
      {"failed, blank error",
       {.status = "failed", .final_response = "Partial.", .error_message = "  \n"},
       false,
       "blocked",
       "failed",
       "Partial.",
       "2026-12-26 10:00:05.250"},
      {"failed, nothing but the reply",
       {.reply = "the reply", .status = "failed"},
       false,
       "blocked",
       "failed",
       "the reply",
       "2026-12-26 10:00:05.250"},
      {"cancelled",
       {.status = "cancelled", .final_response = "Stopped."},
       false,
       "blocked",
       "cancelled",
       "Stopped.",
       "2026-12-26 10:00:05.250"},
      {"still running, no finish time",
       {.status = "running", .final_response = "w", .finished = false},
       false,
       "blocked",
       "running",
       "w",
       "2026-12-26 10:00:00"},
      {"no run at all", {.reply = "no run", .status = std::nullopt}, false, "blocked", "missing_run", "no run", ""},
      {"only an older run", {.reply = "older", .status = std::nullopt}, true, "blocked", "missing_run", "older", ""},
      {"its id not reported", {.reply = "silent", .reports_id = false}, false, "blocked", "missing_run", "silent", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh harness for each case keeps the event, message and run counts independent.
    WorkspaceHarness local;
    // The row is completed and belongs to the same conversation, so picking the newest run of the
    // conversation would wrongly make the item done. The fixed id 77 lets the query below leave it
    // out.
    if (c.older_run) {
      local.exec(
          "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, started_at, "
          "finished_at) VALUES (77, " +
          std::to_string(local.conversation) +
          ", 'earlier', 'completed', 'old', '2026-12-25 10:00:00', '2026-12-25 10:00:01')");
    }
    // The spaces around the prompt are there on purpose: the text sent to the engine is expected
    // without them.
    const int64_t id = local.add_work_item("Item " + std::to_string(++n), "queued", "  Write the report.  ");
    local.script({c.run});
    local.mount();
    ASSERT_TRUE(local.wait([&] { return local.id("work-item-run").exists(); }));
    // This is the run button of the item in the list, not that of the panel. The run must still
    // put the item into the workspace, which is read at the end.
    local.id("work-item-run").click();
    ASSERT_TRUE(local.wait([&] {
      return !local.ws().is_generating.peek() &&
             local.scalar("SELECT COUNT(*) FROM work_item_events WHERE event_type != 'run_started'") > 0;
    }));
    local.settle();

    const std::string sid = std::to_string(id);
    EXPECT_EQ(local.text("SELECT status FROM work_items WHERE id = " + sid), c.status);
    // Gives -1 when there is no run besides the older one. In the case where the id is not
    // reported this does find a run, so whether one is expected in the metadata is decided by the
    // status instead.
    const int64_t run_id = local.scalar("SELECT IFNULL(MAX(id), -1) FROM execution_runs WHERE id != 77");
    const bool has_run = c.run_status != "missing_run";
    auto meta =
        read_work_item_runtime_metadata_json(local.text("SELECT metadata_json FROM work_items WHERE id = " + sid));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->latest_run_id, has_run ? std::optional<int64_t>(run_id) : std::nullopt);
    EXPECT_EQ(meta->latest_run_status, c.run_status);
    EXPECT_EQ(meta->latest_response_excerpt, c.excerpt);
    // With a known time the whole document is compared byte for byte. The missing_run cases take
    // the current time and have no run id, so only the separate fields above are checked for them.
    if (!c.time.empty()) {
      EXPECT_EQ(local.text("SELECT metadata_json FROM work_items WHERE id = " + sid),
                write_work_item_runtime_metadata(run_id, *c.run_status, {}, c.excerpt, c.time));
    }
    // One start and one end event, in order.
    EXPECT_EQ(local.text("SELECT group_concat(event_type || '/' || status || '/' || IFNULL(execution_run_id, 'none') "
                         "|| '/' || IFNULL(summary, '<null>'), ' | ') FROM (SELECT * FROM work_item_events WHERE "
                         "work_item_id = " +
                         sid + " ORDER BY rowid)"),
              "run_started/in_progress/none/Work item execution started. | " +
                  std::string(c.status == "done" ? "run_completed/done/" : "run_blocked/blocked/") +
                  (has_run ? std::to_string(run_id) : "none") + "/" + c.excerpt);
    // The end event keeps the same document as the item, so the timeline can still show this run
    // after a later one has replaced the item's metadata.
    EXPECT_EQ(local.text("SELECT metadata_json FROM work_item_events WHERE event_type != 'run_started'"),
              local.text("SELECT metadata_json FROM work_items WHERE id = " + sid));
    // The prompt went with its work item block; the reply is stored.
    ASSERT_EQ(local.queries.size(), 1u);
    EXPECT_TRUE(local.queries[0].starts_with("Write the report.\n\nWORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":" + sid))
        << local.queries[0];
    // Each message becomes its role and 1 or 0 for being equal to the reply, so the expected text
    // says that the prompt came first and the reply was stored unchanged. The reply is placed
    // between single quotes and must not contain one.
    EXPECT_EQ(local.text("SELECT group_concat(role || ':' || (content = '" + std::string(c.run.reply) +
                         "'), ',') FROM (SELECT * FROM messages ORDER BY rowid)"),
              "user:0,assistant:1");
    EXPECT_EQ(local.ws().selected_trace_run_id.peek(), has_run ? std::optional<int64_t>(run_id) : std::nullopt);
    EXPECT_EQ(local.ws().workspace_work_item.peek()->status, c.status);
    // A prompt may still be shown as pending after the run, but only if it already has the id of
    // its stored message.
    EXPECT_FALSE(local.ws().pending_user_message.peek() && !local.ws().pending_user_message.peek()->stored_id);
  }
}

TEST_F(Runner, TheRunsArtifactsAndTheContextArtifactsAreRecorded) {
  const int64_t a = h.add_artifact({.kind = "file", .label = "a.pdf", .file_path = "/x/a.pdf"});
  // The source list names the artifact just added and 999, which does not exist.
  const int64_t id =
      h.add_work_item("With sources", "queued", "Use them.", std::nullopt, "[" + std::to_string(a) + ", 999]");
  h.script({{.final_response = "ok", .artifacts = 2}});
  open(id);
  run_from_panel(id);
  auto meta = work_item_runtime_metadata(*h.ws().workspace_work_item.peek());
  ASSERT_TRUE(meta.latest_artifact_ids);
  // Only the two artifacts made by the run are recorded here; the item's sources are not mixed in.
  // The panel's count below is also two.
  EXPECT_EQ(meta.latest_artifact_ids->size(), 2u);
  // A missing source is skipped; the found one is in the context.
  ASSERT_EQ(h.queries.size(), 1u);
  EXPECT_NE(h.queries[0].find("ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":" + std::to_string(a)), std::string::npos);
  // The number may appear nowhere in the text, neither as a reference nor in the work item block.
  EXPECT_EQ(h.queries[0].find("999"), std::string::npos);
  // The panel shows the count and the timeline both events.
  ASSERT_TRUE(h.wait([&] { return h.all("work-item-event").size() == 2; }));
  EXPECT_EQ(h.id("work-item-artifact-count").text(), "2 artifact(s)");
  EXPECT_EQ(h.all("work-item-event-type")[0].text(), "Run Completed");
}

TEST_F(Runner, APromptThatCannotBeStoredBlocksTheItemWithoutTheEngine) {
  const int64_t id = h.add_work_item("Blocked by the disk", "queued");
  // The trigger rejects user messages alone. The item and its events can still be written, which
  // is what lets the failure be recorded as a blocked item.
  h.exec(
      "CREATE TRIGGER no_user BEFORE INSERT ON messages WHEN NEW.role = 'user' BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); END;");
  open(id);
  // The prompt shows at once, then goes. The database is held until it was
  // seen, so the failed store cannot take it away first.
  auto gate = std::make_shared<std::promise<void>>();
  // This job occupies the database until the gate is opened, and work posted after it has to wait.
  // If the test ended early, destroying the promise would make the future ready as well, so the
  // job would not wait for ever.
  h.db.post([held = gate->get_future().share()](db::Connection&) { held.wait(); });
  h.id("work-item-panel-run").click();
  // Checked straight after the click and without a wait: the pending prompt is set by the click
  // itself, not by the store.
  EXPECT_TRUE(h.ws().pending_user_message.peek());
  gate->set_value();
  ASSERT_TRUE(h.wait([&] { return col("status", id) == "blocked"; }));
  h.settle();
  EXPECT_TRUE(h.queries.empty());
  EXPECT_FALSE(h.ws().is_generating.peek());
  EXPECT_FALSE(h.ws().pending_user_message.peek());
  auto meta = read_work_item_runtime_metadata_json(col("metadata_json", id));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->latest_run_status, "failed");
  // The run id stays empty since the engine was never asked, yet the status is failed and not
  // missing_run, which is kept for an engine that answered without a run.
  EXPECT_EQ(meta->latest_run_id, std::nullopt);
  ASSERT_TRUE(meta->latest_response_excerpt);
  EXPECT_TRUE(meta->latest_response_excerpt->starts_with("Failed to queue the work item prompt: "));
  // The database's own message is carried into the excerpt behind the fixed opening.
  EXPECT_NE(meta->latest_response_excerpt->find("disk full"), std::string::npos);
  // The newest event comes first in this order, so the text read is that of the end event.
  EXPECT_EQ(h.text("SELECT event_type || '/' || status || '/' || summary FROM work_item_events ORDER BY rowid DESC"),
            "run_blocked/blocked/" + *meta->latest_response_excerpt);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM work_item_events WHERE event_type = 'run_completed'"), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(Runner, ARunOutlivesItsPanelAndRunsOncePerClick) {
  const int64_t id = h.add_work_item("Long one", "in_progress");
  h.script({{.final_response = "Finished late."}});
  // The engine records the query but keeps its answer back until it is released, which leaves time
  // to look at the running state.
  h.hold_engine(true);
  open(id);
  // The text of a button starts with the name of its icon, here smart_toy, followed directly by
  // the label.
  ASSERT_EQ(h.id("work-item-panel-run").text(), "smart_toyRun Now");
  h.id("work-item-panel-run").click();
  ASSERT_TRUE(h.wait([&] { return h.queries.size() == 1; }));
  EXPECT_TRUE(h.ws().is_generating.peek());
  EXPECT_TRUE(h.id("work-item-panel-run").disabled());
  EXPECT_EQ(h.id("work-item-panel-run").text(), "hourglass_topRunning");
  // A second start while the first is with the engine is refused.
  on_run_work_item(h.ws(), *h.ws().workspace_work_item.peek(), h.engine);
  EXPECT_EQ(col("status", id), "in_progress");
  // The views are gone before the engine answers, so the run must not depend on the panel that
  // started it to store its result.
  h.host.unmount();
  h.release_engine();
  ASSERT_TRUE(h.wait([&] { return col("status", id) == "done"; }));
  h.settle();
  EXPECT_EQ(h.queries.size(), 1u);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM work_item_events WHERE event_type = 'run_completed'"), 1);
  // The message stored is the reply, which the script leaves at its default, and not the final
  // response, which goes into the metadata.
  EXPECT_EQ(h.text("SELECT content FROM messages WHERE role = 'assistant'"), "reply");
}

TEST_F(Runner, StopPutsTheItemBackAsItWasBeforeTheRun) {
  struct Case {
    const char* status;
    std::optional<std::string> metadata;
  };
  // What has to come back is both the old status and the old metadata. The first case has none,
  // which must stay NULL and not become an empty document.
  const Case cases[] = {
      {"queued", std::nullopt},
      {"blocked", R"({"latest_run_status":"failed"})"},
      {"done", R"({"latest_run_status":"completed"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    WorkspaceHarness local;
    const int64_t id = local.add_work_item("Stoppable", c.status, "Write it.", c.metadata);
    const std::string sid = std::to_string(id);
    local.script({{.final_response = "too late"}});
    local.hold_engine(true);
    local.mount();
    ASSERT_TRUE(local.wait([&] { return local.ws().work_items.peek() && !local.ws().work_items.peek()->empty(); }));
    local.ws().workspace_work_item.set(local.ws().work_items.peek()->front());
    ASSERT_TRUE(local.wait([&] { return local.id("work-item-panel-run").exists(); }));
    local.id("work-item-panel-run").click();
    // The stop must come after the engine was asked; the stored prompt expected further down
    // depends on it.
    ASSERT_TRUE(local.wait([&] { return local.queries.size() == 1; }));
    // The engine has opened its run when Stop comes.
    local.exec("INSERT INTO execution_runs (id, conversation_id, user_query, status, started_at) VALUES (901, " +
               std::to_string(local.conversation) + ", 'q', 'running', '2026-12-26 10:00:00')");
    ASSERT_TRUE(local.ws().work_item_run.peek());
    stop_work_item_run(local.ws());
    // These two are checked without waiting: the stop frees the workspace at once, while the
    // database is put right afterwards.
    EXPECT_FALSE(local.ws().is_generating.peek());
    EXPECT_FALSE(local.ws().work_item_run.peek());
    ASSERT_TRUE(local.wait(
        [&] { return local.scalar("SELECT COUNT(*) FROM work_item_events WHERE event_type = 'run_cancelled'") == 1; }));
    // The engine answers only after the cancellation is stored. Its late answer must neither judge
    // the item nor add a message.
    local.release_engine();
    local.settle();
    // The metadata is compared as text, so the old document has to return exactly as it was and
    // not be written anew with all five keys.
    EXPECT_EQ(local.text("SELECT status || '|' || IFNULL(metadata_json, '<null>') FROM work_items WHERE id = " + sid),
              std::string(c.status) + "|" + c.metadata.value_or("<null>"));
    // The cancel event carries the status the item went back to, not in_progress and not a status
    // of its own.
    EXPECT_EQ(local.text("SELECT group_concat(event_type || '/' || status || '/' || IFNULL(summary, '<null>'), ' | ') "
                         "FROM (SELECT * FROM work_item_events WHERE work_item_id = " +
                         sid + " ORDER BY rowid)"),
              "run_started/in_progress/Work item execution started. | run_cancelled/" + std::string(c.status) +
                  "/Run cancelled");
    // The run row left open by the engine is closed as well; otherwise it would stay running with
    // nobody to finish it.
    EXPECT_EQ(local.text("SELECT status || '|' || error_message FROM execution_runs WHERE id = 901"),
              "cancelled|Cancelled by user.");
    // The prompt was stored before the stop and stays; no reply is written.
    EXPECT_EQ(local.text("SELECT group_concat(role, ',') FROM messages"), "user");
    EXPECT_EQ(local.ws().workspace_work_item.peek()->status, c.status);
    EXPECT_FALSE(local.id("work-item-panel-run").disabled());
  }
}

TEST_F(Runner, AStopThatArrivesAfterTheJudgementUndoesNothing) {
  const int64_t id = h.add_work_item("Judged", "queued");
  h.script({{.final_response = "Done in time."}});
  open(id);
  run_from_panel(id);
  ASSERT_EQ(col("status", id), "done");
  // Describes the run as it was remembered at its start, with the item queued and without
  // metadata. If the cancellation were applied now, it would put those back over the finished
  // result.
  screens::RunningWorkItem late{id, h.conversation, "queued", std::nullopt, 1, {}};
  bool finished = false;
  ui::spawn_app([&] { return cancel_and_flag(h.ws(), late, &finished); });
  // The database looks the same before and after, so the flag is the only sign that the
  // cancellation has been handled.
  ASSERT_TRUE(h.wait([&] { return finished; }));
  h.settle();
  EXPECT_EQ(col("status", id), "done");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM work_item_events WHERE event_type = 'run_cancelled'"), 0);
}

TEST_F(Runner, AManualStatusReplacesTheWholeMetadata) {
  // The item starts with a full record of a failed run, so that anything carried over from it
  // would show.
  const int64_t id =
      h.add_work_item("Was run", "blocked", "p", write_work_item_runtime_metadata(12, "failed", {4, 9}, "x", "t"));
  open(id);
  h.id("work-item-mark-done").click();
  ASSERT_TRUE(h.wait([&] { return col("status", id) == "done"; }));
  h.settle();
  auto meta = read_work_item_runtime_metadata_json(col("metadata_json", id));
  ASSERT_TRUE(meta);
  // Nothing of the old run survives: the id is empty and the artifact list is too. The run status
  // now holds the manual status, and the excerpt holds the sentence for it.
  EXPECT_EQ(meta->latest_run_id, std::nullopt);
  EXPECT_EQ(meta->latest_run_status, "done");
  EXPECT_EQ(meta->latest_artifact_ids, std::vector<int64_t>{});
  EXPECT_EQ(meta->latest_response_excerpt, "Marked done manually from the workspace.");
  // The last part is 1 when the event's metadata equals the item's, so both got the same document.
  EXPECT_EQ(h.text("SELECT event_type || '/' || status || '/' || summary || '/' || (metadata_json = (SELECT "
                   "metadata_json FROM work_items)) FROM work_item_events"),
            "status_changed/done/Marked done manually from the workspace./1");
  // The panel follows: no blocked box, the result box from the excerpt, no run number.
  ASSERT_TRUE(h.wait([&] { return !h.id("work-item-blocked-resolution").exists(); }));
  EXPECT_EQ(h.id("work-item-latest-text").text(), "Marked done manually from the workspace.");
  EXPECT_FALSE(h.id("work-item-run-id").exists());
  // An item that has a result offers a retry, even when that result was set by hand.
  EXPECT_EQ(h.id("work-item-panel-run").text(), "replayRetry");
}

TEST_F(Runner, AHandoffOpensTheFollowUpWithEventsOnBoth) {
  // The source list has 3 and the last run lists 3 and 8. The follow-up is expected to take the
  // merged list [3,8] as its sources.
  const int64_t id = h.add_work_item("Fix login", "blocked", "Make it work.",
                                     write_work_item_runtime_metadata(3, "failed", {3, 8}, "Timed out.", "t"), "[3]",
                                     std::nullopt, "web_research");
  open(id);
  h.id("work-item-create-handoff").click();
  ASSERT_TRUE(h.wait([&] { return h.scalar("SELECT COUNT(*) FROM work_items") == 2; }));
  // The row appears in the database before the workspace has to show it, so the switch to the new
  // item is waited for separately.
  ASSERT_TRUE(h.wait([&] { return h.ws().workspace_work_item.peek()->id != id; }));
  h.settle();
  const auto& follow = *h.ws().workspace_work_item.peek();
  const std::string fid = std::to_string(follow.id);
  // The follow-up takes over the domain and the artifacts but starts queued and with no metadata,
  // since it has not been run. The old result reaches it only through its prompt.
  EXPECT_EQ(
      h.text("SELECT title || '|' || brief || '|' || status || '|' || surface_kind || '|' || assigned_domain || "
             "'|' || source_artifact_ids_json || '|' || IFNULL(metadata_json, 'null') FROM work_items WHERE id = " +
             fid),
      "Handoff: Fix login|Created as a handoff from an existing work item.|queued|handoff|web_research|[3,8]|null");
  EXPECT_EQ(follow.prompt, h.text("SELECT prompt FROM work_items WHERE id = " + fid));
  EXPECT_NE(follow.prompt.find("Latest result: Timed out.\n"), std::string::npos);
  // Handing an item off does not settle it; the original keeps its status.
  EXPECT_EQ(col("status", id), "blocked");
  // The event on the original comes first, then the one on the new item, each under its own item
  // id.
  EXPECT_EQ(h.text("SELECT group_concat(work_item_id || ':' || event_type || ':' || summary, ' | ') FROM (SELECT * "
                   "FROM work_item_events ORDER BY rowid)"),
            std::to_string(id) + ":handoff_created:Created a follow-up handoff work item. | " + fid +
                ":created:This work item was created as a handoff.");
  // The follow-up's panel shows its creation.
  ASSERT_TRUE(h.wait([&] { return h.id("work-item-panel-title").text() == "Handoff: Fix login"; }));
  ASSERT_TRUE(h.wait([&] { return h.all("work-item-event").size() == 1; }));
}

TEST_F(Runner, InvestigateSeedsTheComposerAndStoresNothing) {
  const int64_t id = h.add_work_item("Fix login", "blocked", "Make it work.");
  open(id);
  // Text already waiting for the composer is replaced, not added to.
  h.ws().composer_prefill.set("half typed");
  h.id("work-item-investigate").click();
  EXPECT_EQ(
      h.ws().composer_prefill.peek(),
      "Investigate why this work item is blocked and propose the next best step.\n\nWork item: Fix login\nPrompt: "
      "Make it work.\nLatest result: No latest result summary available.");
  // Waits for anything still under way, so that the zero below is not just read too early.
  h.settle();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM work_item_events"), 0);
}

TEST_F(Runner, SurfacesCreateQueuedItemsFromTheArtifactAndTheSelection) {
  // The domain set here must show up as the assigned domain of the created item.
  const int64_t a = h.add_artifact({.kind = "image", .label = "shot.png", .domain = "vision"});
  const int64_t b = h.add_artifact({.kind = "file", .label = "b.pdf"});
  h.mount();
  ASSERT_TRUE(h.wait([&] { return h.all("artifact-card").size() == 2; }));
  // Opens an artifact by id, since the order of the loaded list is not relied on.
  auto open_artifact = [&](int64_t want) {
    for (const auto& r : *h.ws().artifacts.peek()) {
      if (r.id == want) h.ws().workspace_artifact.set(r);
    }
    ASSERT_TRUE(h.wait([&] { return h.id("artifact-workbench-panel").exists(); }));
  };
  open_artifact(a);
  // No other artifact is selected, so the surface starts in summary mode and the item gets that
  // title and kind, with the open artifact as its single source.
  h.id("surface-create-work-item").click();
  ASSERT_TRUE(h.wait([&] { return h.scalar("SELECT COUNT(*) FROM work_items") == 1; }));
  h.settle();
  EXPECT_EQ(h.text("SELECT title || '|' || status || '|' || surface_kind || '|' || assigned_domain || '|' || "
                   "source_artifact_ids_json FROM work_items"),
            "Summary: shot.png|queued|summary|vision|[" + std::to_string(a) + "]");
  EXPECT_EQ(h.text("SELECT event_type || '/' || summary FROM work_item_events"),
            "created/Work item created from an artifact surface.");
  EXPECT_EQ(h.ws().workspace_work_item.peek()->title, "Summary: shot.png");

  // Select b then a, pick "Handoff", and create twice: the open artifact
  // comes first, each id once.
  h.exec("DELETE FROM work_item_events; DELETE FROM work_items;");
  // Replaces the selection with one artifact only; the toggle below then adds the open one behind
  // it, giving two.
  for (const auto& r : *h.ws().artifacts.peek()) {
    if (r.id == b) h.ws().selected_artifacts.set({r});
  }
  h.id("utility-toggle").click();
  ASSERT_EQ(h.ws().selected_artifacts.peek().size(), 2u);
  for (const auto& m : h.all("surface-mode-button")) {
    // The icon name comes before the label in the text of the mode button as well, so both are
    // part of the match.
    if (m.text() == "forward_to_inboxHandoff") m.click();
  }
  EXPECT_EQ(
      h.id("surface-prompt").text(),
      "Turn the selected artifact into a clean handoff with context, key details, and the recommended next action.");
  h.id("surface-create-work-item").click();
  // The second click comes without waiting for the first. Each click makes its own item, and
  // neither is dropped or merged.
  h.id("surface-create-work-item").click();
  ASSERT_TRUE(h.wait([&] { return h.scalar("SELECT COUNT(*) FROM work_items") == 2; }));
  h.settle();
  // The open artifact leads although it was selected last, and it is not repeated even though it
  // is both open and selected.
  EXPECT_EQ(h.text("SELECT group_concat(title || '|' || surface_kind || '|' || source_artifact_ids_json, ' / ') FROM "
                   "work_items"),
            "Handoff: shot.png|handoff|[" + std::to_string(a) + "," + std::to_string(b) +
                "] / Handoff: shot.png|handoff|[" + std::to_string(a) + "," + std::to_string(b) + "]");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM work_item_events WHERE event_type = 'created'"), 2);
}

}  // namespace
}  // namespace kestrune::screens::work_items
