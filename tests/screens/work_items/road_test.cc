// The whole road with the real engine and the fake model server: a work item
// run from its panel goes through routing, a plan step and a tool, the file
// the step wrote becomes an artifact of the run, and the item, its timeline
// and the recent-artifacts panel show the outcome.
#include "workspace_harness.h"

#include "engine/engine_test_support.h"
#include "engine/routing.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"
#include "screens/work_items/runtime_metadata.h"

#include <gtest/gtest.h>

namespace kestrune::screens::work_items {
namespace {

using testing::Catalogue;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;

// The router's answer for every prompt in these tests. It must name the domain that the fixture
// puts into the catalogue.
constexpr const char* kOffice =
    R"({"route":"single_domain","domain":"office","personality_mode":"operator","reason":"A document."})";

// Joins the real query runner to a model server that gives prepared answers. Tests script the
// model's replies first, add an item, and then drive the views and read the outcome from the
// database.
class Road : public ::testing::Test {
 protected:
  Road() : h(server.base_url()) {
    h.engine = engine::default_query_runner();
    h.exec(kestrune::testing::kClearCatalogueSql);
    // One supervisor with one tool is set up, so a step in the office domain has document_writer
    // to work with.
    h.db.call([](db::Connection& c) { Catalogue(c).supervisor({.domain = "office"}, {"document_writer"}); });
    server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct"}));
    // Router calls are told apart by a sentence in their body, since they share the chat path with
    // the planner, step and final calls. Returning nothing for those leaves them to the scripted
    // model installed below. If the router's prompt changes its wording, this match and the one in
    // the last test must change too.
    server.on([](const kestrune::testing::FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/api/chat" || r.body.find("You are the Kestrune Router.") == std::string::npos)
        return std::nullopt;
      return FakeReply::chat(kOffice);
    });
    model.install(server);
  }
  // The body runs before the members are destroyed, so the server has stopped answering by the
  // time the harness goes down.
  ~Road() override { server.stop(); }

  // Runs the item from its panel and waits for its end event.
  void run(int64_t id) {
    h.mount();
    ASSERT_TRUE(h.wait([&] { return h.ws().work_items.peek() && !h.ws().work_items.peek()->empty(); }));
    // Setting the workspace item is what opens the panel with the run button. Taking the front
    // item is enough because the tests that call this add a single one.
    h.ws().workspace_work_item.set(h.ws().work_items.peek()->front());
    ASSERT_TRUE(h.wait([&] { return h.id("work-item-panel-run").exists(); }));
    h.id("work-item-panel-run").click();
    // Both conditions are needed: the generating flag alone could be read as false before the run
    // has begun, and the event alone could appear while the views are still busy. The count must
    // be exactly one, so a second end event would fail the wait. The limit is a minute because a
    // whole engine run takes place here.
    ASSERT_TRUE(h.wait(
        [&] {
          return !h.ws().is_generating.peek() &&
                 h.scalar(
                     "SELECT COUNT(*) FROM work_item_events WHERE event_type != 'run_started' AND work_item_id = " +
                     std::to_string(id)) == 1;
        },
        std::chrono::seconds(60)));
    h.settle();
  }

  // The server is declared before the harness because members are built in this order and the
  // harness takes the server's address in its constructor.
  kestrune::testing::FakeModelServer server;
  ScriptedModel model;
  kestrune::testing::WorkspaceHarness h;
};

TEST_F(Road, ARunThatWritesAPdfIsDoneWithItsArtifact) {
  // The step reply is pushed for a single use, while the final answer is set as a default. No plan
  // is scripted in this test, and the step text recorded further down is the item's own prompt.
  model.push(
      ModelCall::StepTurn,
      R"({"tool": "document_writer", "input": {"format": "pdf", "content": "Owl report\n\nOwls hunt at night."}})");
  model.set_default(ModelCall::FinalSynthesis, R"({"message": "Your owl report is ready.", "keep_sources": false})");
  const int64_t id = h.add_work_item("Owl notes", "queued", "Put my owl notes into a document.");
  run(id);

  // The queries here need no condition, since the test adds one item and runs it once.
  EXPECT_EQ(h.text("SELECT status FROM work_items"), "done");
  const int64_t run_id = h.scalar("SELECT id FROM execution_runs");
  EXPECT_EQ(h.text("SELECT status FROM execution_runs"), "completed");
  // The prompt went with its work item block, the answer came back.
  EXPECT_EQ(h.text("SELECT role FROM messages ORDER BY rowid LIMIT 1"), "user");
  EXPECT_TRUE(h.text("SELECT content FROM messages WHERE role = 'user'")
                  .starts_with("Put my owl notes into a document.\n\nWORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:"));
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM messages WHERE role = 'assistant'"), 1);

  // One "file" artifact of the run, with its step.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM artifacts"), 1);
  // One string checks the whole row. A NULL in any column would make the joined text NULL and fail
  // the comparison. The two trailing 1s are the results of the LIKE tests: the label ends in .pdf,
  // and the file path is absolute and lies under assets/exports.
  EXPECT_EQ(h.text("SELECT kind || '|' || content_type || '|' || execution_run_id || '|' || domain || '|' || step_text "
                   "|| '|' || (label LIKE '%.pdf') || '|' || (file_path LIKE '/%assets/exports/%.pdf') FROM artifacts"),
            "file|application/pdf|" + std::to_string(run_id) + "|office|Put my owl notes into a document.|1|1");
  // Reading with the strict reader also proves that what the runner stored is well formed. The
  // assertion must stop the test on failure, as the result is dereferenced below.
  auto meta = read_work_item_runtime_metadata_json(h.text("SELECT metadata_json FROM work_items"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->latest_run_id, run_id);
  EXPECT_EQ(meta->latest_artifact_ids, std::vector<int64_t>{h.scalar("SELECT id FROM artifacts")});
  EXPECT_EQ(meta->latest_response_excerpt, "Your owl report is ready.");

  // The panel: Done, both events with the run on the end one; the trace has the run's events.
  ASSERT_TRUE(h.wait([&] { return h.all("work-item-event").size() == 2; }));
  EXPECT_EQ(h.id("work-item-status-badge").text(), "Done");
  const auto events = h.all("work-item-event");
  // The timeline lists the newest event first, so the end of the run is at index 0 and its start
  // at index 1.
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-type").text(), "Run Completed");
  EXPECT_EQ(events[0].find_by_test_id("work-item-event-run").text(), "Run #" + std::to_string(run_id));
  EXPECT_EQ(events[1].find_by_test_id("work-item-event-type").text(), "Run Started");
  // The run that just ended is also the one chosen for the trace view.
  EXPECT_EQ(h.ws().selected_trace_run_id.peek(), run_id);
  EXPECT_GT(h.scalar("SELECT COUNT(*) FROM execution_events WHERE run_id = " + std::to_string(run_id)), 0);
  // The recent-artifacts panel shows the report.
  ASSERT_TRUE(h.wait([&] { return h.all("artifact-card").size() == 1; }));
  EXPECT_EQ(h.id("artifact-kind-badge").text(), "File");
  EXPECT_EQ(h.id("artifact-step-text").text(), "Put my owl notes into a document.");
}

TEST_F(Road, AStepThatFailsEveryAttemptBlocksTheItem) {
  // A default reply rather than a pushed one, so that each retry of the step gets the same useless
  // answer. It names no tool, so no file is written.
  model.set_default(ModelCall::StepTurn, "null");
  model.set_default(ModelCall::FinalSynthesis, R"({"message": "It did not work.", "keep_sources": false})");
  const int64_t id = h.add_work_item("Owl notes", "queued", "Put my owl notes into a document.");
  run(id);

  EXPECT_EQ(h.text("SELECT status FROM work_items"), "blocked");
  EXPECT_EQ(h.text("SELECT status FROM execution_runs"), "failed");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM artifacts"), 0);
  auto meta = read_work_item_runtime_metadata_json(h.text("SELECT metadata_json FROM work_items"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->latest_run_status, "failed");
  // SQLite's substr counts characters in a text, as the metadata excerpt does, so the two agree
  // even when the error message holds multi-byte letters or is longer than 220 characters.
  EXPECT_EQ(meta->latest_response_excerpt, h.text("SELECT substr(error_message, 1, 220) FROM execution_runs"));
  ASSERT_TRUE(h.wait([&] { return h.id("work-item-blocked-resolution").exists(); }));
  EXPECT_EQ(h.id("work-item-status-badge").text(), "Blocked");
  EXPECT_EQ(h.all("work-item-event")[0].find_by_test_id("work-item-event-type").text(), "Run Blocked");
}

// A work item made from an artifact carries that artifact on every run: the
// model is sent its reference each time, not only the first.
TEST_F(Road, AWorkItemFromAnArtifactSendsItOnEveryRun) {
  // A plan is a list of pairs of domain and step text. All three replies are defaults because the
  // item is run twice and each run needs them again.
  model.set_default(ModelCall::Planner, R"([["office", "Summarize the owl notes into a document."]])");
  model.set_default(ModelCall::StepTurn,
                    R"({"tool": "document_writer", "input": {"format": "pdf", "content": "Owls hunt at night."}})");
  model.set_default(ModelCall::FinalSynthesis, R"({"message": "Owls hunt at night.", "keep_sources": false})");
  const int64_t artifact = h.add_artifact({.kind = "file", .label = "owls.txt", .content = "Owls hunt at night."});
  h.mount();
  ASSERT_TRUE(h.wait([&] { return h.ws().artifacts.peek() && h.ws().artifacts.peek()->size() == 1; }));
  // Opening the artifact brings up its surface, whose button creates the work item. The new item
  // then becomes the workspace item by itself, which is where its id is read from.
  h.ws().workspace_artifact.set(h.ws().artifacts.peek()->front());
  ASSERT_TRUE(h.wait([&] { return h.id("surface-create-work-item").exists(); }));
  h.id("surface-create-work-item").click();
  ASSERT_TRUE(h.wait([&] { return h.ws().workspace_work_item.peek() && h.id("work-item-panel-run").exists(); }));
  const int64_t id = h.ws().workspace_work_item.peek()->id;

  // Only the beginning of the marker, cut after the label, so fields that follow do not matter. It
  // contains no single quote and can therefore be put straight into the SQL below.
  const std::string ref = "[[ARTIFACT_REF:{\"id\":" + std::to_string(artifact) + ",\"label\":\"owls.txt\"";
  // Requests pile up over both runs; this is the index of the first one not yet examined.
  size_t seen = 0;
  // The number of the run, starting at 1; inside the loop it hides the fixture's method of the
  // same name. It is also the expected count in the checks below: end events, references per
  // request and stored prompts.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(h.wait([&] { return !h.ws().is_generating.peek() && h.id("work-item-panel-run").exists(); }));
    h.id("work-item-panel-run").click();
    ASSERT_TRUE(h.wait(
        [&] {
          return !h.ws().is_generating.peek() &&
                 h.scalar(
                     "SELECT COUNT(*) FROM work_item_events WHERE event_type IN ('run_completed', 'run_blocked') "
                     "AND work_item_id = " +
                     std::to_string(id)) == run;
        },
        std::chrono::seconds(60)));
    h.settle();
    // Every model call of this run that answers the prompt (not the router's)
    // was sent the reference, once for each run so far.
    const auto requests = server.requests();
    size_t answering = 0;
    for (size_t i = seen; i < requests.size(); ++i) {
      if (requests[i].path != "/api/chat" ||
          requests[i].body.find("You are the Kestrune Router.") != std::string::npos) {
        continue;
      }
      ++answering;
      const auto body = nlohmann::ordered_json::parse(requests[i].body);
      // Counts messages, not occurrences. In the second run the first prompt is still in the
      // history, so a request carries the reference twice: once from the earlier prompt and once
      // from the new one.
      int carrying = 0;
      for (const auto& m : body["messages"]) {
        const auto content = m.find("content");
        // The type is checked first because get throws on a content that is null or not a string.
        if (content != m.end() && content->is_string() && content->get<std::string>().find(ref) != std::string::npos) {
          ++carrying;
        }
      }
      EXPECT_EQ(carrying, run) << requests[i].body;
    }
    // Without this the loop could pass by finding no request to check.
    EXPECT_GT(answering, 0u);
    seen = requests.size();
    EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM messages WHERE role = 'user' AND instr(content, '" + ref + "') > 0"), run);
  }
  // On failure the error of each run is printed. IFNULL gives a run without an error a dash, since
  // group_concat would leave out a NULL.
  EXPECT_EQ(h.text("SELECT status FROM work_items WHERE id = " + std::to_string(id)), "done")
      << h.text("SELECT group_concat(IFNULL(error_message, '-'), ' / ') FROM execution_runs");
}

}  // namespace
}  // namespace kestrune::screens::work_items
