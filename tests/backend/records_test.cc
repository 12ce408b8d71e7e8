// Supervisors, execution runs and events, work items and workflows.
#include "backend/execution_runs.h"
#include "backend/supervisors_planners.h"
#include "backend/work_items.h"
#include "backend/workflows.h"

#include "backend/row_decode.h"
#include "core/clock.h"
#include "fixtures/test_store.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrune::backend {
namespace {

// Unlike the record types under test, this holds only a store and a reference into it, so store
// must be declared first.
class Records : public ::testing::Test {
 protected:
  testing::TestStore store;
  db::Connection& conn = store.conn();
};

TEST_F(Records, SupervisorsRoundTripAndUpdateRules) {
  // Empties the supervisors so that the list holds just the two rows inserted next.
  store.clear_catalogue();
  // Only three columns are given. The version, report style and response format checked below
  // therefore come from the table's own defaults.
  store.exec("INSERT INTO supervisors (id, name, domain) VALUES (1, 'A', 'a'), (2, 'B', 'b')");
  auto list = list_supervisors(conn);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  SupervisorRecord s = (*list)[0];
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.report_style, "detailed");
  EXPECT_EQ(s.response_format, "json");
  EXPECT_FALSE(s.description);

  // An empty description is not the same as none: it has to come back as "" and not as absent.
  s.description = "";
  s.instructions = "do it";
  s.code = "code";
  s.bypass_synthesizer = true;
  s.verification_agent_id = 77;
  s.routing_priority = -3;
  s.skip_fast_path_if_artifacts = true;
  s.fast_path_keywords = "x, y";
  // Clearing the field must be kept as well. The "detailed" seen above applies to a new row and
  // must not return when the row is updated.
  s.report_style.reset();
  ASSERT_TRUE(update_supervisor(conn, s));
  list = list_supervisors(conn);
  ASSERT_TRUE(list);
  // Compares the whole record, so a field that the update or the reader leaves out shows up here.
  EXPECT_EQ((*list)[0], s);

  SupervisorRecord clash = (*list)[1];
  // Domain "a" belongs to the first supervisor, and a domain may be used only once, so the update
  // is refused.
  clash.domain = "a";
  EXPECT_FALSE(update_supervisor(conn, clash));
  // An id without a row is no error for an update, in contrast to the domain clash above.
  SupervisorRecord nobody;
  nobody.id = 999;
  nobody.name = "nobody";
  nobody.domain = "z";
  EXPECT_TRUE(update_supervisor(conn, nobody));
}

// An older build or a hand edit can leave a defaulted column empty; one such
// row must not take routing and the workshop down with it.
TEST_F(Records, EmptyDefaultedSupervisorColumnsReadAsTheirDefaults) {
  struct Case {
    const char* edit;
    int32_t priority;
    const char* format;
  };
  // The row starts with priority 7. A NULL, empty or non-numeric priority reads as 0, and an
  // unusable format reads as "json" while the 7 survives. The markdown row is the control: a valid
  // value is kept and no warning is given.
  const Case cases[] = {
      {"routing_priority = NULL", 0, "json"},
      {"routing_priority = ''", 0, "json"},
      {"routing_priority = 'high'", 0, "json"},
      {"response_format = NULL", 7, "json"},
      {"response_format = ''", 7, "json"},
      {"routing_priority = NULL, response_format = NULL", 0, "json"},
      {"response_format = 'markdown'", 7, "markdown"},
  };
  // Catches log lines in memory. Its 64 places must exceed the lines logged over all cases,
  // because the size comparison below would no longer notice a new line once the buffer is full.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  // Kept so that the default logger can be put back at the end, as it is shared by the whole
  // process.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("records", sink));
  int n = 0;
  for (const auto& c : cases) {
    store.clear_catalogue();
    // A domain of its own per case: the warning is given once per row and column.
    const std::string domain = "a" + std::to_string(n++);
    store.exec("INSERT INTO supervisors (id, name, domain, routing_priority) VALUES (1, 'A', '" + domain +
               "', 7), (2, 'B', 'b', 3)");
    // Only row 1 is damaged. Row 2 has to survive in every case, which the size check below
    // confirms.
    store.exec(std::string("UPDATE supervisors SET ") + c.edit + " WHERE id = 1");
    auto list = list_supervisors(conn);
    ASSERT_TRUE(list) << c.edit << ": " << list.error().to_string();
    ASSERT_EQ(list->size(), 2u) << c.edit;
    // The damaged priority can fall from 7 to 0, past the 3 of row 2, so the row is found by its
    // domain and not by its place.
    const auto& a = (*list)[0].domain == domain ? (*list)[0] : (*list)[1];
    EXPECT_EQ(a.routing_priority, c.priority) << c.edit;
    EXPECT_EQ(a.response_format, c.format) << c.edit;
    const auto logged = sink->last_formatted();
    // The sink is not emptied between cases. The domain in the text ties the last line to this
    // case, so an older warning does not count for the markdown row.
    const bool warned =
        !logged.empty() && logged.back().find("supervisor '" + domain + "' has no usable") != std::string::npos;
    EXPECT_EQ(warned, std::string(c.format) != "markdown") << c.edit;
    // Reading the same damaged row again must add no line, or every listing would repeat the
    // warning.
    ASSERT_TRUE(list_supervisors(conn));
    EXPECT_EQ(sink->last_formatted().size(), logged.size()) << "warned twice: " << c.edit;
  }
  spdlog::set_default_logger(previous);
}

// Another process on the same file can have drawn the id already: the insert
// draws again, a few times, and a clash that is not the id is no reason to.
TEST(InsertWithNewId, AnIdThatIsTakenIsDrawnAgain) {
  // The clock stands still, so ids differ only in their running number and can be worked out in
  // advance.
  FakeClock clock(1'700'000'000'000);
  auto ids = std::make_shared<db::IdGenerator>(1, 1, clock.clock());
  auto conn = db::Connection::open_memory(ids);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
  // Rebuilds the generator's layout: the milliseconds sit above bit 22, the two constructor
  // numbers start at bits 17 and 12, and the low 12 bits count the draws. The first draw is base +
  // 1.
  const int64_t base = (int64_t{1'700'000'000'000} << 22) | (1 << 17) | (1 << 12);
  // Takes base + 1 to base + 3. The number also serves as the name, which has to be unique in this
  // table.
  for (int seq = 1; seq <= 3; ++seq) ASSERT_TRUE(db::execute(*conn, "INSERT INTO t VALUES (?, ?)", base + seq, seq));
  // The generator's next three ids are taken: the fourth draw goes in.
  auto id = insert_with_new_id(*conn, "INSERT INTO t (id, name) VALUES (?, ?)", "fresh");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(*id, base + 4);
  // Four taken in a row is not a clash of chance: the error comes back.
  for (int seq = 5; seq <= 8; ++seq) ASSERT_TRUE(db::execute(*conn, "INSERT INTO t VALUES (?, ?)", base + seq, seq));
  // Draws base + 5 to base + 8, all of them taken, and gives up after the fourth.
  EXPECT_FALSE(insert_with_new_id(*conn, "INSERT INTO t (id, name) VALUES (?, ?)", "late"));
  // A clash on another column is returned at once, with one id spent.
  auto dup = insert_with_new_id(*conn, "INSERT INTO t (id, name) VALUES (?, ?)", "fresh");
  ASSERT_FALSE(dup);
  // The new id, base + 9, is free, but the name "fresh" exists. The error names that column, which
  // is how the caller can tell it from an id clash.
  EXPECT_NE(dup.error().to_string().find("t.name"), std::string::npos);
  auto next = insert_with_new_id(*conn, "INSERT INTO t (id, name) VALUES (?, ?)", "other");
  ASSERT_TRUE(next);
  // The failed insert used up base + 9 and nothing more. Had it been retried, this id would be
  // higher.
  EXPECT_EQ(*next, base + 10);
}

TEST_F(Records, SupervisorFlagsReadFalseWhenTheColumnsAreMissing) {
  store.clear_catalogue();
  // Both flags are stored as 1, so a false below can only come from the column missing in the
  // query.
  store.exec(
      "INSERT INTO supervisors (id, name, domain, bypass_synthesizer, skip_fast_path_if_artifacts) "
      "VALUES (1, 'A', 'a', 1, 1)");
  // Lists the columns the reader needs but leaves out bypass_synthesizer and
  // skip_fast_path_if_artifacts.
  auto rows = query_rows(conn,
                         "SELECT id, name, description, instructions, model, domain, version, code, "
                         "fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, "
                         "artifact_fast_path_keywords, response_format FROM supervisors",
                         read_supervisor);
  ASSERT_TRUE(rows) << rows.error().to_string();
  EXPECT_FALSE((*rows)[0].bypass_synthesizer);
  EXPECT_FALSE((*rows)[0].skip_fast_path_if_artifacts);
  // The same row with all its columns: the stored 1 is now seen, so the reader does use the column
  // when it is there.
  auto all = query_rows(conn, "SELECT * FROM supervisors", read_supervisor);
  ASSERT_TRUE(all);
  EXPECT_TRUE((*all)[0].bypass_synthesizer);
  // Other columns are required. Id and name are present, and the error names the first one that is
  // not found.
  auto no_domain = query_rows(conn, "SELECT id, name FROM supervisors", read_supervisor);
  ASSERT_FALSE(no_domain);
  EXPECT_EQ(no_domain.error().message(), "no column found for name: description");
}

// Stored files hold these words: a run written with each status reads back
// with the same word, and words no writer uses name no status.
TEST_F(Records, RunStatusesAreStoredAsTheirOwnWords) {
  // The runs below refer to conversation 1, so it has to exist first.
  store.exec("INSERT INTO conversations (id, title) VALUES (1, 'c');");
  const std::vector<std::pair<RunStatus, std::string>> stored{{RunStatus::running, "running"},
                                                              {RunStatus::completed, "completed"},
                                                              {RunStatus::failed, "failed"},
                                                              {RunStatus::cancelled, "cancelled"}};
  int64_t id = 20;
  for (const auto& [status, word] : stored) {
    SCOPED_TRACE(word);
    // The id is raised here, before use, so the four runs get 21 to 24 and the lines below reuse
    // the same value.
    ASSERT_TRUE(insert_execution_run(conn, ++id, 1, "q"));
    ASSERT_TRUE(finish_execution_run(conn, id, status, std::nullopt, std::nullopt));
    auto run = find_execution_run(conn, id);
    // Two checks in one: the query succeeded, and it found a row. Both are needed before the
    // double dereference.
    ASSERT_TRUE(run && *run);
    EXPECT_EQ((*run)->status, word);
    EXPECT_EQ(parse_run_status(word), status);
  }
  for (std::string_view other : {"", "error", "Failed", "done", "in_progress"}) {
    EXPECT_FALSE(parse_run_status(other)) << other;
  }
}

TEST_F(Records, ExecutionRunsCloseListAndPickTheLatest) {
  // Runs 11 and 12 share a start second. The events have ids, times and sequence numbers that
  // disagree, so each possible sort key would give a different order.
  store.exec(
      "INSERT INTO conversations (id, title) VALUES (1, 'c');"
      "INSERT INTO execution_runs (id, conversation_id, user_query, started_at) VALUES "
      "(10, 1, 'q1', '2024-01-01 00:00:00'), (12, 1, 'q3', '2024-01-01 00:00:09'), "
      "(11, 1, 'q2', '2024-01-01 00:00:09');"
      "INSERT INTO execution_events (id, run_id, sequence, event_type, created_at) VALUES "
      "(1, 12, 2, 'b', '2024-01-01 00:00:01'), (2, 12, 1, 'a2', '2024-01-01 00:00:05'), "
      "(3, 12, 1, 'a1', '2024-01-01 00:00:02');");
  auto latest = latest_execution_run(conn, 1);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, 12);  // same second as 11: the newer id
  // The insert gave no status, so this is the column's default: a new run counts as running until
  // it is finished.
  EXPECT_EQ((*latest)->status, "running");
  EXPECT_FALSE((*latest)->finished_at);
  EXPECT_FALSE((*latest)->final_response);

  ASSERT_TRUE(finish_execution_run(conn, 12, RunStatus::completed, "answer", std::string("boom")));
  // Finishing again overwrites the whole outcome. Without an error this time, the "boom" from the
  // first call is cleared and not kept.
  ASSERT_TRUE(finish_execution_run(conn, 12, RunStatus::completed, "answer", std::nullopt));
  latest = latest_execution_run(conn, 1);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->final_response, "answer");
  EXPECT_FALSE((*latest)->error_message);
  EXPECT_TRUE((*latest)->finished_at);
  // Finishing a run that does not exist succeeds and changes nothing.
  EXPECT_TRUE(finish_execution_run(conn, 404, RunStatus::completed, std::nullopt, std::nullopt));

  auto events = list_execution_events(conn, 12);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 3u);
  // Sequence decides first and time second. a1 (00:00:02) precedes a2 (00:00:05) within sequence 1
  // although its id is higher, and b comes last with sequence 2 although it has the earliest time.
  EXPECT_EQ((*events)[0].event_type, "a1");
  EXPECT_EQ((*events)[1].event_type, "a2");
  EXPECT_EQ((*events)[2].event_type, "b");
  EXPECT_EQ((*events)[0].status, "info");
  auto none = list_execution_events(conn, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The runs stay but lose their conversation. Asking for the latest one then succeeds with no
  // run, which is not an error.
  store.exec("DELETE FROM conversations WHERE id = 1");
  latest = latest_execution_run(conn, 1);
  ASSERT_TRUE(latest);
  EXPECT_FALSE(*latest);
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM execution_runs WHERE conversation_id IS NULL"), 3);
}

TEST_F(Records, WorkItemsAndEventsStoreAbsentValuesAsNull) {
  store.exec("INSERT INTO conversations (id, title) VALUES (1, 'c')");
  // The optional values left out here must be stored as SQL NULL, so that they read back as absent
  // and not as empty text.
  auto id =
      create_work_item(conn, 1, "T", std::nullopt, "queued", "summary", std::nullopt, "do", std::nullopt, std::nullopt);
  ASSERT_TRUE(id) << id.error().to_string();
  auto items = query_rows(conn, "SELECT * FROM work_items", read_work_item);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].status, "queued");
  EXPECT_EQ((*items)[0].surface_kind, "summary");
  EXPECT_FALSE((*items)[0].brief);
  EXPECT_FALSE((*items)[0].metadata_json);

  ASSERT_TRUE(update_work_item_status(conn, *id, "done", std::string("{\"a\":1}")));
  // The metadata is replaced along with the status: passing none removes the JSON written by the
  // call before.
  ASSERT_TRUE(update_work_item_status(conn, *id, "blocked", std::nullopt));
  EXPECT_EQ(store.scalar("SELECT metadata_json IS NULL FROM work_items"), 1);
  EXPECT_EQ(store.text("SELECT status FROM work_items"), "blocked");
  // As with the other updates, an unknown id is no error.
  EXPECT_TRUE(update_work_item_status(conn, 404, "done", std::nullopt));

  auto ev = add_work_item_event(conn, *id, std::nullopt, "created", std::string("queued"), std::nullopt, std::nullopt);
  ASSERT_TRUE(ev);
  // An event may come without a run, as above, but a run id that is given must exist. The same
  // holds for the conversation of a work item in the next check.
  EXPECT_FALSE(add_work_item_event(conn, *id, 12345, "run_started", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(create_work_item(conn, 404, "T", std::nullopt, "queued", "summary", std::nullopt, "p", std::nullopt,
                                std::nullopt));
  auto events = query_rows(conn, "SELECT * FROM work_item_events", read_work_item_event);
  ASSERT_TRUE(events);
  // Only the accepted event is in the table, so the refused one left no row behind.
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].id, *ev);
  EXPECT_FALSE((*events)[0].execution_run_id);

  // Added so that the delete below is checked for artifacts too, alongside the work item and its
  // event.
  store.exec("INSERT INTO artifacts (id, conversation_id, kind, label) VALUES (5, 1, 'file', 'L')");
  store.exec("DELETE FROM conversations WHERE id = 1");
  // All three tables end up empty when the conversation goes. Execution runs are treated
  // differently: they stay without a conversation.
  EXPECT_EQ(store.scalar("SELECT (SELECT COUNT(*) FROM work_items) + (SELECT COUNT(*) FROM work_item_events) + "
                         "(SELECT COUNT(*) FROM artifacts)"),
            0);
}

TEST_F(Records, WorkspaceListsAreNewestFirstAndBounded) {
  store.exec("INSERT INTO conversations (id, title) VALUES (1, 'c'), (2, 'other')");
  // Gives the artifact with index 3 a run to refer to.
  store.exec("INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (70, 1, 'q', 'completed')");
  // 30 work items: updated_at ties in pairs, broken by created_at.
  for (int i = 0; i < 30; ++i) {
    // Row i has id 100 + i. Rows 128 and 129 are both updated at 00:00:24, and their created_at of
    // :38 and :39 puts 129 first.
    store.exec(
        "INSERT INTO work_items (id, conversation_id, title, status, surface_kind, prompt, created_at, "
        "updated_at) VALUES (" +
        std::to_string(100 + i) +
        ", 1, 'w', 'queued', 'summary', 'p', "
        "'2026-01-01 00:00:" +
        std::to_string(10 + i) + "', '2026-01-02 00:00:" + std::to_string(10 + i / 2) + "')");
  }
  for (int i = 0; i < 15; ++i) {
    NewArtifact a;
    a.conversation_id = 1;
    a.kind = "file";
    a.label = "a" + std::to_string(i);
    if (i == 3) a.execution_run_id = 70;
    auto id = insert_artifact(conn, a);
    ASSERT_TRUE(id) << id.error().to_string();
    // Sets the time by hand, one second apart, because inserts made in quick succession could
    // share one and leave the order open.
    store.exec("UPDATE artifacts SET created_at = '2026-01-01 00:00:" + std::to_string(10 + i) +
               "' WHERE id = " + std::to_string(*id));
  }
  // Belongs to conversation 2 and must not appear in the lists of conversation 1.
  store.exec("INSERT INTO artifacts (id, conversation_id, kind, label) VALUES (9, 2, 'file', 'elsewhere')");
  for (int i = 0; i < 30; ++i) {
    store.exec("INSERT INTO work_item_events (id, work_item_id, event_type, created_at) VALUES (" +
               std::to_string(500 + i) + ", 100, 'note', '2026-01-01 00:00:" + std::to_string(10 + i) + "')");
  }

  auto items = list_work_items(conn, 1, 20);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 20u);
  // The 20 newest of 30 rows, from 129 down to 110 without a gap.
  for (size_t i = 0; i < items->size(); ++i) EXPECT_EQ((*items)[i].id, 129 - static_cast<int64_t>(i));

  auto artifacts = list_artifacts(conn, 1, 12);
  ASSERT_TRUE(artifacts);
  ASSERT_EQ(artifacts->size(), 12u);
  EXPECT_EQ(artifacts->front().label, "a14");
  // Twelve of the fifteen, a14 down to a3. The oldest three fall off the end.
  EXPECT_EQ(artifacts->back().label, "a3");

  auto events = list_work_item_events(conn, 100, 24);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 24u);
  // The ids run from 500 to 529, so the newest 24 are 529 down to 506.
  EXPECT_EQ(events->front().id, 529);
  EXPECT_EQ(events->back().id, 506);

  // A limit below 1 still gives one row.
  auto one = list_artifacts(conn, 1, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);

  auto of_run = list_run_artifacts(conn, 70);
  ASSERT_TRUE(of_run);
  // Only the artifact tied to run 70 comes back, not the rest of its conversation.
  ASSERT_EQ(of_run->size(), 1u);
  EXPECT_EQ(of_run->front().label, "a3");
  auto by_id = get_artifact(conn, of_run->front().id);
  ASSERT_TRUE(by_id && *by_id);
  // Reading one artifact by id must give the same record as reading it through a list.
  EXPECT_EQ(**by_id, of_run->front());
  auto missing = get_artifact(conn, 404);
  // No such artifact: the call succeeds and the optional inside is empty.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  auto item = get_work_item(conn, 105);
  ASSERT_TRUE(item && *item);
  // Row 105 was written with i = 5, hence second 10 + 5.
  EXPECT_EQ((*item)->created_at.to_string(), "2026-01-01 00:00:15");
}

TEST_F(Records, WorkflowStepsSaveListAndTouchTheirWorkflow) {
  store.exec(
      "INSERT INTO workflows (id, name, updated_at) VALUES (1, 'W', '2000-01-01 00:00:00');"
      "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt, created_at) VALUES "
      "(12, 1, 2, 'b2', 'p', '2024-01-01 00:00:02'), (11, 1, 2, 'b1', 'p', '2024-01-01 00:00:01'), "
      "(10, 1, 1, 'a', 'p', '2024-01-01 00:00:09');");
  // Step order counts first, then creation time. Step a leads although it was created last, and b1
  // comes before b2, although b2 was inserted first.
  auto steps = list_workflow_steps(conn, 1);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[0].name, "a");
  EXPECT_EQ((*steps)[1].name, "b1");
  EXPECT_EQ((*steps)[2].name, "b2");

  WorkflowStepRecord s = (*steps)[1];
  s.enabled = false;
  ASSERT_TRUE(update_workflow_step(conn, s));
  // Saving a step also renews its workflow's updated_at, which was set far in the past above so
  // that the change is visible.
  EXPECT_NE(store.text("SELECT updated_at FROM workflows"), "2000-01-01 00:00:00");
  steps = list_workflow_steps(conn, 1);
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->size(), 3u);
  // Still in second place: switching a step off neither moves it nor takes it out of the list.
  EXPECT_FALSE((*steps)[1].enabled);
  auto empty = list_workflow_steps(conn, 2);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto workflows = query_rows(conn, "SELECT * FROM workflows", read_workflow);
  ASSERT_TRUE(workflows);
  WorkflowRecord w = (*workflows)[0];
  EXPECT_EQ(w.trigger_type, "manual");
  w.description = "d";
  w.status = "active";
  ASSERT_TRUE(update_workflow(conn, w));
  // The text is "active" joined directly with "d", so both changed fields are checked at once.
  EXPECT_EQ(store.text("SELECT status || description FROM workflows"), "actived");

  // Makes every step update fail and sets the workflow's time back to a known value.
  store.exec(
      "CREATE TRIGGER frozen BEFORE UPDATE ON workflow_steps BEGIN SELECT RAISE(ABORT, 'frozen'); END;"
      "UPDATE workflows SET updated_at = '2000-01-01 00:00:00';");
  EXPECT_FALSE(update_workflow_step(conn, s));
  // The step and its workflow's time change together or not at all: with the step refused, the
  // time must stay as it was.
  EXPECT_EQ(store.text("SELECT updated_at FROM workflows"), "2000-01-01 00:00:00");
}

TEST_F(Records, FailingAWorkflowRunKeepsTheLastMessage) {
  store.exec(
      "INSERT INTO workflows (id, name) VALUES (1, 'W');"
      "INSERT INTO workflow_runs (id, workflow_id, summary) VALUES (5, 1, 's');");
  ASSERT_TRUE(fail_workflow_run(conn, 5, "first"));
  // A run that has already failed can be failed again, and the later message replaces the earlier
  // one.
  ASSERT_TRUE(fail_workflow_run(conn, 5, "second"));
  auto runs = query_rows(conn, "SELECT * FROM workflow_runs", read_workflow_run);
  ASSERT_TRUE(runs);
  EXPECT_EQ((*runs)[0].status, "failed");
  EXPECT_EQ((*runs)[0].error_message, "second");
  // Failing a run writes its status, error and finish time but leaves an existing summary alone.
  EXPECT_EQ((*runs)[0].summary, "s");
  EXPECT_TRUE((*runs)[0].finished_at);
  // The run was inserted without a conversation, and the reader has to accept that as absent.
  EXPECT_FALSE((*runs)[0].conversation_id);
}

}  // namespace
}  // namespace kestrune::backend
