// The workflows page in the in-process test host, on a real database file and,
// for runs, the real engine against the fake model server.
#include "screens/workflows/workflow_automation.h"

#include "engine/routing.h"
#include "fixtures/fake_model_server.h"
#include "screens/workflows/workflow_editor.h"
#include "screens/workflows/workflow_fixture.h"
#include "screens/workshop_parts/save_queue.h"
#include "state/global_state.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace kestrune::screens::workflows {
namespace {

using kestrune::testing::FakeModelServer;
using kestrune::testing::FakeReply;
using testing::WorkflowStore;
using ui::ElementRef;

// Drives the workflows page as a user would, finding elements by test id, clicking and typing,
// then compares what is shown with what the database holds. The page works through s.database(),
// while the tests seed and inspect the same file through s.store. Model calls reach a fake server
// whose handler chooses its answer from the fixture's flags, so a test sets these before it starts
// a run. open() has to come before any lookup, and settle(), pause() or run_until() before reading
// the result of an action that loads or saves. The fixture's destructor also fails a test that
// left runtime errors behind.
constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Chat."})";

// Used with planned_steps_stall: this route takes the request through a plan with retried steps,
// where kDirectDecision gets one plain answer.
constexpr const char* kChatDomainDecision =
    R"({"route":"single_domain","domain":"chat","personality_mode":"operator","reason":"One domain."})";

// The server's handler captures this and reads flags that are declared after server, hence
// destroyed before it. That is why the destructor stops the server in its body and doesn't leave
// it to member destruction.
class WorkflowPage : public ::testing::Test {
 protected:
  WorkflowPage() {
    server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
    // The router gets its decision; every other chat call a numbered answer.
    server.on([this](const kestrune::testing::FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/api/chat") return std::nullopt;
      // Parsing with exceptions off gives a discarded value for a malformed body, which fails
      // is_object() and so counts as a call that isn't the router's.
      const auto body = nlohmann::json::parse(r.body, nullptr, false);
      // The checks run from outer to inner, so the first message is looked at once the array is
      // known to have one. A router call is recognised by its first message being exactly the
      // router prompt.
      const bool router = body.is_object() && body.contains("messages") && !body["messages"].empty() &&
                          body["messages"][0].value("content", "") == engine::kRouterPrompt;
      if (router) {
        return FakeReply::chat(planned_steps_stall ? kChatDomainDecision : kDirectDecision);
      }
      // Comes before the gate and the counter, so stalled turns neither wait nor use up an answer
      // number.
      if (planned_steps_stall) return FakeReply::chat("Working on it.");
      // Blocks this request until release_answers(). Router calls have returned by now, so a held
      // run still gets as far as its first step's model call.
      if (answer_gate) answer_gate->wait();
      if (model_down) return FakeReply::json(R"({"error":"model exploded"})", 500);
      // Numbers start at 1 and count step answers alone: two directly answered steps get "Answer
      // 1" and "Answer 2", although each also made a router call.
      FakeReply reply = FakeReply::chat("Answer " + std::to_string(++answers));
      reply.delay_ms = answer_delay_ms;
      return reply;
    });
  }
  ~WorkflowPage() override {
    // A failed assertion can leave a test while answers are held; a handler still waiting on the
    // gate would then have nobody to release it.
    if (answer_gate) release_answers();
    // No fault anywhere: handlers, effects, loads and tasks all ended cleanly.
    EXPECT_TRUE(host.runtime().errors().empty()) << host.runtime().errors().front();
    // The page goes first, while the server it may still be talking to is up.
    host.unmount();
    server.stop();
  }

  void open() {
    // Copied into the client factory below, which is kept by the mounted component and may be
    // called after open() has returned.
    const std::string url = server.base_url();
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(WorkflowAutomation), s.database(),
                                                       [url] { return std::make_shared<llm::Client>(url); }}));
    settle();
  }
  // A fatal assertion inside a helper leaves the helper and not the test, so the lines after a
  // failed settle() still run.
  void settle() { ASSERT_TRUE(host.run_until_settled()); }
  // Typing paused long enough for what was typed to be saved.
  void pause() {
    // Moves the host's clock, so the typing delay costs no real waiting; settle() then lets the
    // save and its reload finish.
    host.advance(kTypingPause);
    settle();
  }
  std::vector<ElementRef> all(std::string_view id) { return host.find_all_by_test_id(id); }
  ElementRef one(std::string_view id) { return host.find_by_test_id(id); }
  // The fallback tells a missing value property apart from an empty field, which gives "".
  std::string value_of(std::string_view id) { return one(id).prop("value").value_or("<none>"); }
  // Values come in page order: enabled steps, trigger, status, latest run. Tests index into this,
  // so [3] is the state of the latest run.
  std::vector<std::string> metric_values() {
    std::vector<std::string> out;
    for (auto& m : all("workflow-metric")) out.push_back(m.find_by_test_id("workflow-metric-value").text());
    return out;
  }

  // Holds the steps' answers (not the router's) until released.
  void hold_answers() { answer_gate = answer_release.get_future().share(); }
  // A promise can be fulfilled once and its future taken once, so a test gets a single hold and
  // release.
  void release_answers() {
    answer_release.set_value();
    answer_gate.reset();
  }

  WorkflowStore s;
  std::promise<void> answer_release;
  std::optional<std::shared_future<void>> answer_gate;
  FakeModelServer server;
  // The counter and flags are atomic because the test changes or reads them while a request
  // handler may be running on another thread.
  std::atomic<int> answers{0};
  std::atomic<int> answer_delay_ms{0};
  std::atomic<bool> model_down{false};
  std::atomic<bool> planned_steps_stall{false};  // every plan step turn answers without finishing
  ui::TestHost host;
};

TEST_F(WorkflowPage, EmptyListInvitesToCreateAndSelect) {
  open();
  EXPECT_EQ(one("workflow-list-empty").text(),
            "No workflows yet. Create one to start building repeatable automations.");
  // A reference to an element that doesn't exist tests false, which is how presence and absence
  // are checked throughout.
  ASSERT_TRUE(one("workflow-select-prompt"));
  EXPECT_TRUE(host.find_by_text("Select a workflow"));
  EXPECT_FALSE(one("workflow-editor"));
}

TEST_F(WorkflowPage, SelectsTheNewestWorkflowOnceTheListHasLoaded) {
  const int64_t older = s.add_workflow("Older", "2026-01-01 10:00:00");
  s.add_workflow("Newest", "2026-01-03 10:00:00");
  // add_workflow takes no description, so it is set directly, before open() loads the list.
  s.store.exec("UPDATE workflows SET description = 'Collects the numbers' WHERE id = " + std::to_string(older));
  open();
  auto cards = all("workflow-card");
  ASSERT_EQ(cards.size(), 2u);
  // The list runs from the latest updated_at down: 3 January comes before 1 January, and the first
  // card is selected without a click.
  EXPECT_EQ(cards[0].attr("data-selected"), "true");
  EXPECT_EQ(cards[1].attr("data-selected"), "false");
  EXPECT_TRUE(cards[0].has_class("border-blue-300"));
  EXPECT_EQ(cards[0].find_by_test_id("workflow-status-pill").text(), "draft");
  EXPECT_EQ(cards[0].find_by_test_id("workflow-trigger").text(), "manual");
  EXPECT_NE(cards[1].text().find("Collects the numbers"), std::string::npos);
  EXPECT_EQ(value_of("workflow-name"), "Newest");
  EXPECT_EQ(value_of("workflow-description"), "");
  EXPECT_EQ(one("workflow-description").attr("placeholder"), "Describe what this workflow should achieve...");
  EXPECT_FALSE(one("workflow-name").attr("placeholder"));

  cards[1].click();
  settle();
  EXPECT_EQ(value_of("workflow-name"), "Older");
  EXPECT_EQ(value_of("workflow-description"), "Collects the numbers");
}

TEST_F(WorkflowPage, TheDeleteIconDeletesWithoutSelecting) {
  s.add_workflow("Keep", "2026-01-03 10:00:00");
  s.add_workflow("Drop", "2026-01-01 10:00:00");
  open();
  auto cards = all("workflow-card");
  ASSERT_EQ(cards.size(), 2u);
  // The icon sits inside the card, so a click that also reached the card would select "Drop".
  // "Keep" staying in the editor shows that it doesn't.
  cards[1].find_by_test_id("workflow-delete").click();
  settle();
  // Looked up again because the list was rendered anew after the delete.
  cards = all("workflow-card");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].attr("data-selected"), "true");
  EXPECT_EQ(value_of("workflow-name"), "Keep");
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflows WHERE name = 'Drop'"), 0);

  // Deleting the selected one clears the selection; the list then selects nothing it no longer has.
  cards[0].find_by_test_id("workflow-delete").click();
  settle();
  EXPECT_TRUE(one("workflow-list-empty"));
  EXPECT_TRUE(one("workflow-select-prompt"));
}

TEST_F(WorkflowPage, NewTwiceMakesTwoDraftsAndSelectsTheLast) {
  open();
  one("workflow-new").click();
  // Lets the first workflow be stored and listed before the second click, so the two creations
  // don't overlap.
  settle();
  one("workflow-new").click();
  settle();
  auto cards = all("workflow-card");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflows WHERE name = 'New Workflow' AND status = 'draft'"), 2);
  // Both drafts have the same name, so the editor's text can't tell them apart; the selected mark
  // on the first card does.
  EXPECT_EQ(cards[0].attr("data-selected"), "true");
  EXPECT_EQ(value_of("workflow-name"), "New Workflow");
  EXPECT_EQ(value_of("workflow-trigger-select"), "manual");
  EXPECT_EQ(value_of("workflow-status-select"), "draft");
}

TEST_F(WorkflowPage, MetricCardsCountEnabledStepsAndToneTheStates) {
  const int64_t w = s.add_workflow("Ops");
  s.store.exec("UPDATE workflows SET status = 'paused', trigger_type = 'scheduled' WHERE id = " + std::to_string(w));
  s.add_step(w, 1, "A");
  s.add_step(w, 2, "B", false);
  s.add_step(w, 3, "C");
  open();
  // Steps A and C are enabled and B is not, so the count is 2 although three step cards are listed
  // below.
  EXPECT_EQ(metric_values(), (std::vector<std::string>{"2", "Scheduled", "Paused", "No Runs"}));
  auto metrics = all("workflow-metric");
  EXPECT_EQ(metrics[1].attr("data-tone"), "blue");
  EXPECT_EQ(metrics[2].attr("data-tone"), "red");
  EXPECT_TRUE(metrics[2].has_class("border-red-200"));
  EXPECT_EQ(metrics[3].attr("data-tone"), "slate");
  // text() joins the icon's name and the label, hence "play_arrow" directly before the words.
  EXPECT_EQ(one("workflow-run").text(), "play_arrowRun Workflow");
  EXPECT_FALSE(one("workflow-run").disabled());
  EXPECT_FALSE(one("workflow-status-line"));
  EXPECT_EQ(all("workflow-step-card").size(), 3u);
  EXPECT_TRUE(one("workflow-runs-empty"));
  EXPECT_FALSE(one("workflow-selected-run"));
  EXPECT_FALSE(one("workflow-step-outputs"));
  EXPECT_TRUE(one("empty-trace-state"));
}

TEST(WorkflowStatusLine, IsRedWhenTheTextSaysFailedInAnyCase) {
  // The tone is worked out from the text alone, so the wording of a run's message decides its
  // colour. Rewording a failure without "failed" would turn it blue.
  EXPECT_EQ(status_line_tone("Workflow run failed: x"), "border-red-200 bg-red-50 text-red-700");
  EXPECT_EQ(status_line_tone("Workflow run 7 FAILED: x"), "border-red-200 bg-red-50 text-red-700");
  EXPECT_EQ(status_line_tone("Running workflow..."), "border-blue-200 bg-blue-50 text-blue-700");
  EXPECT_EQ(status_line_tone("Workflow run 7 completed."), "border-blue-200 bg-blue-50 text-blue-700");
}

TEST_F(WorkflowPage, StepCardsSaveAsTypedAndIgnoreOrdersThatAreNoNumber) {
  const int64_t w = s.add_workflow("W");
  const int64_t id = s.add_step(w, 3, "Fetch", true, "2026-01-01 09:00:00", "");
  open();
  auto card = one("workflow-step-card");
  EXPECT_EQ(card.find_by_test_id("step-order").prop("value"), "3");
  EXPECT_EQ(card.find_by_test_id("step-prompt").attr("placeholder"),
            "Describe the instruction this step should run...");
  const std::string row = " FROM workflow_steps WHERE id = " + std::to_string(id);

  // Text that is no number is kept in the field and marked invalid, while the row keeps its 3. The
  // user can go on correcting what was typed.
  card.find_by_test_id("step-order").input("abc");
  settle();
  EXPECT_EQ(s.store.scalar("SELECT step_order" + row), 3);
  EXPECT_EQ(one("step-order").attr("data-invalid"), "true");
  EXPECT_EQ(one("step-order").prop("value"), "abc");
  EXPECT_TRUE(one("step-order").has_class("border-red-400"));

  // A leading plus is accepted: 7 is stored, but the field keeps "+7" and isn't rewritten under
  // the user's hands.
  one("step-order").input("+7");
  pause();
  EXPECT_EQ(s.store.scalar("SELECT step_order" + row), 7);
  EXPECT_EQ(one("step-order").attr("data-invalid"), "false");
  EXPECT_EQ(one("step-order").prop("value"), "+7");

  // Orders start at 1, so a typed 0 is stored as 1.
  one("step-order").input("0");
  pause();
  EXPECT_EQ(s.store.scalar("SELECT step_order" + row), 1);

  one("step-name").input("Fetch all");
  one("step-prompt").input("Get <the> rows");
  // The clock isn't advanced after this, yet the name and prompt typed just before must be stored
  // once the toggle has settled. The change's value is ignored: each change flips the flag, here
  // from 1 to 0 and below back to 1.
  one("step-enabled").change("");
  settle();
  EXPECT_EQ(s.store.text("SELECT name" + row), "Fetch all");
  EXPECT_EQ(s.store.text("SELECT prompt" + row), "Get <the> rows");
  EXPECT_EQ(s.store.scalar("SELECT enabled" + row), 0);
  EXPECT_EQ(metric_values()[0], "0");
  one("step-enabled").change("");
  settle();
  EXPECT_EQ(s.store.scalar("SELECT enabled" + row), 1);

  one("workflow-add-step").click();
  settle();
  ASSERT_EQ(all("workflow-step-card").size(), 2u);
  EXPECT_EQ(all("step-name")[1].prop("value"), "Step 2");
  // With two steps listed this finds the first one's button, so "Fetch all" goes and "Step 2"
  // stays.
  one("step-delete").click();
  settle();
  ASSERT_EQ(all("workflow-step-card").size(), 1u);
  EXPECT_EQ(one("step-name").prop("value"), "Step 2");  // its order renumbered from 2 to 1
  EXPECT_EQ(one("step-order").prop("value"), "1");
}

TEST_F(WorkflowPage, FastTypingInTwoFieldsKeepsBothAsTyped) {
  s.add_workflow("W");
  open();
  // Keystrokes arrive faster than the writes: no settling in between.
  for (const char* name : {"R", "Re", "Rep", "Repo", "Report"}) one("workflow-name").input(name);
  for (const char* text : {"D", "Da", "Daily"}) one("workflow-description").input(text);
  // Read before any save could finish: the fields show the last key typed and not the stored "W".
  EXPECT_EQ(value_of("workflow-name"), "Report");
  EXPECT_EQ(value_of("workflow-description"), "Daily");
  pause();
  EXPECT_EQ(s.store.text("SELECT name FROM workflows"), "Report");
  EXPECT_EQ(s.store.text("SELECT description FROM workflows"), "Daily");
  EXPECT_EQ(value_of("workflow-name"), "Report");
  EXPECT_EQ(all("workflow-card")[0].find_by_text("Report").exists(), true);

  // Three fields change in a row without settling, and one pause must store them all; a save that
  // carried old values for the other fields would undo them.
  one("workflow-status-select").change("active");
  one("workflow-trigger-select").change("event");
  one("workflow-description").input("  ");
  // What was typed shows until it is saved; a blank description is stored as none.
  EXPECT_EQ(value_of("workflow-description"), "  ");
  pause();
  EXPECT_EQ(value_of("workflow-description"), "");
  // IFNULL is needed because joining a NULL with || makes the whole text NULL in SQL.
  EXPECT_EQ(s.store.text("SELECT status || '/' || trigger_type || '/' || IFNULL(description, 'NULL') FROM workflows"),
            "active/event/NULL");
  EXPECT_EQ(metric_values()[1], "Event");
  EXPECT_EQ(all("workflow-metric")[2].attr("data-tone"), "green");
}

TEST_F(WorkflowPage, TypingSavesAfterAPauseOrWhenTheFieldIsLeftAndNeverShowsAnOlderText) {
  s.add_workflow("W");
  open();
  // Puts both fields in one string, with "-" for a missing description, so a single comparison
  // also shows that the other field wasn't touched.
  const auto stored = [&] { return s.store.text("SELECT name || '/' || IFNULL(description, '-') FROM workflows"); };
  for (const char* name : {"M", "Mo", "Mor"}) one("workflow-name").input(name);
  settle();
  // Checks the edge of the delay: one millisecond short writes nothing, and the next millisecond
  // writes "Mor". settle() doesn't count towards it.
  host.advance(kTypingPause - std::chrono::milliseconds(1));
  settle();
  EXPECT_EQ(stored(), "W/-");  // typing has not paused long enough: nothing written
  EXPECT_EQ(value_of("workflow-name"), "Mor");
  host.advance(std::chrono::milliseconds(1));
  settle();
  EXPECT_EQ(stored(), "Mor/-");

  // Leaving a field saves at once.
  one("workflow-description").input("Daily");
  // The event is built by hand and fired on the field; the clock stands still, so the save can't
  // come from the typing delay.
  ui::Event leave;
  leave.type = ui::EventType::kFocusOut;
  one("workflow-description").fire(leave);
  settle();
  EXPECT_EQ(stored(), "Mor/Daily");

  // Keys typed while a save and its reload are on their way stay on screen.
  one("workflow-name").input("Morn");
  host.advance(kTypingPause);  // the save of "Morn" leaves
  for (const char* name : {"Morni", "Mornin", "Morning"}) {
    one("workflow-name").input(name);
    // Runs the host between keys so that the reload after saving "Morn" can arrive in the middle
    // of typing. A field that took over the loaded value would drop back to "Morn" here.
    host.run_until_idle();
    EXPECT_EQ(value_of("workflow-name"), name);
  }
  settle();
  EXPECT_EQ(value_of("workflow-name"), "Morning");
  // The later keys need their own pause, since the earlier save carried just "Morn".
  pause();
  EXPECT_EQ(stored(), "Morning/Daily");
  EXPECT_EQ(value_of("workflow-name"), "Morning");
}

TEST_F(WorkflowPage, RunHistoryShowsSummariesFailuresAndOutputs) {
  const int64_t w = s.add_workflow("W");
  const int64_t step = s.add_step(w, 1, "A");
  // Three runs cover the cases: 1 completed with a summary and a linked conversation, 2 failed
  // with a blank summary, 3 still running with neither. Run 1's steps cover an output, an error
  // beside a blank output, and nothing at all. Markup in the texts checks that they are shown as
  // plain text.
  s.store.exec(
      "INSERT INTO conversations (id, title) VALUES (70, 'c');"
      "INSERT INTO workflow_runs (id, workflow_id, conversation_id, status, summary, error_message, created_at, "
      "finished_at) VALUES "
      "(1, " +
      std::to_string(w) +
      ", 70, 'completed', 'All <b>done</b>', NULL, '2026-02-01 08:00:00', "
      "'2026-02-01 08:01:02'),"
      "(2, " +
      std::to_string(w) +
      ", NULL, 'failed', '   ', 'Workflow has no enabled steps.', '2026-02-02 08:00:00', "
      "'2026-02-02 08:00:00'),"
      "(3, " +
      std::to_string(w) +
      ", NULL, 'running', NULL, NULL, '2026-02-03 08:00:00', NULL);"
      "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status, output, "
      "error_message) VALUES "
      "(21, 1, " +
      std::to_string(step) +
      ", 1, 'completed', 'first output', NULL),"
      "(22, 1, " +
      std::to_string(step) +
      ", 2, 'failed', '  ', 'tool <i>broke</i>'),"
      "(23, 1, " +
      std::to_string(step) +
      ", 3, 'completed', NULL, NULL);"
      "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, started_at) VALUES "
      "(31, 70, 'Workflow: W', 'completed', 'Fine', '2026-02-01 08:00:30');"
      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, message) VALUES "
      "(41, 31, 1, 'orchestration_decision', 'info', 'Orchestrator chose Direct Chat.');");
  open();
  auto rows = all("workflow-run-row");
  ASSERT_EQ(rows.size(), 3u);
  // Newest first by creation time, so run 3 is at the top and selected, and rows[2] is run 1.
  EXPECT_EQ(rows[0].attr("data-selected"), "true");
  EXPECT_TRUE(rows[0].find_by_test_id("workflow-run-latest"));
  EXPECT_FALSE(rows[1].find_by_test_id("workflow-run-latest"));
  EXPECT_EQ(rows[0].find_by_test_id("workflow-run-line").text(), "No summary yet.");
  EXPECT_EQ(rows[1].find_by_test_id("workflow-run-line").text(), "   ");  // a present summary shows as stored
  EXPECT_EQ(rows[2].find_by_test_id("workflow-run-line").text(), "All <b>done</b>");
  EXPECT_EQ(rows[0].find_by_test_id("workflow-status-badge").text(), "Running");
  EXPECT_EQ(metric_values()[3], "Running");

  ASSERT_TRUE(one("workflow-selected-run"));
  std::vector<std::string> metas;
  for (auto& m : all("workflow-run-meta-value")) metas.push_back(m.text());
  // The values are start, finish and conversation. Run 3 has no finish time and no conversation,
  // so both are replaced by words.
  EXPECT_EQ(metas, (std::vector<std::string>{"2026-02-03 08:00:00", "In progress", "Not linked"}));
  EXPECT_FALSE(one("workflow-run-summary"));
  EXPECT_TRUE(one("workflow-step-outputs").find_by_text("No step outputs recorded for this run yet."));

  rows[1].click();
  settle();
  EXPECT_EQ(all("workflow-run-row")[1].attr("data-selected"), "true");
  EXPECT_EQ(all("workflow-run-row")[0].attr("data-selected"), "false");
  // The details treat a blank summary as none and show the error, unlike the row above, which
  // shows the blanks. "Failure" is the heading, joined to the text by text().
  EXPECT_EQ(one("workflow-run-summary").text(), "FailureWorkflow has no enabled steps.");

  all("workflow-run-row")[2].click();
  settle();
  EXPECT_EQ(one("workflow-run-summary").text(), "SummaryAll <b>done</b>");
  metas.clear();
  for (auto& m : all("workflow-run-meta-value")) metas.push_back(m.text());
  EXPECT_EQ(metas, (std::vector<std::string>{"2026-02-01 08:00:00", "2026-02-01 08:01:02", "70"}));
  auto outputs = all("workflow-step-output");
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[0].find_by_test_id("workflow-step-output-text").text(), "first output");
  // Step run 22 has an output of two spaces, which doesn't hide its error.
  EXPECT_EQ(outputs[1].find_by_test_id("workflow-step-output-error").text(), "tool <i>broke</i>");
  EXPECT_TRUE(outputs[2].find_by_test_id("workflow-step-output-none"));
  // The trace follows the run: its execution run selected, its event listed.
  auto trace = one("execution-trace-panel");
  // The seeded step runs name no execution run; run 1 and execution run 31 share conversation 70,
  // and that is what links the trace to the selection.
  EXPECT_EQ(trace.find_by_test_id("trace-run-row").attr("data-selected"), "true");
  EXPECT_EQ(all("trace-event-card").size(), 1u);
  EXPECT_TRUE(host.find_by_text("Orchestration Decision"));
  // Hostile texts are text: nothing became an element.
  EXPECT_TRUE(host.find_all_by_tag("b").empty());
  EXPECT_TRUE(host.find_all_by_tag("i").empty());
}

TEST_F(WorkflowPage, HostileNamesAndPromptsShowLiterally) {
  const int64_t w = s.add_workflow("<img src=x onerror=alert(1)>");
  s.store.exec("UPDATE workflows SET description = '<script>alert(2)</script>' WHERE id = " + std::to_string(w));
  s.add_step(w, 1, "<svg onload=alert(3)>", true, "2026-01-01 09:00:00", "<iframe src=javascript:alert(4)>");
  open();
  // The workflow's name is looked for as shown text, while the step's name and prompt are read
  // from their fields' values.
  EXPECT_TRUE(host.find_by_text("<img src=x onerror=alert(1)>"));
  EXPECT_EQ(value_of("step-name"), "<svg onload=alert(3)>");
  EXPECT_EQ(value_of("step-prompt"), "<iframe src=javascript:alert(4)>");
  for (const char* tag : {"img", "script", "svg", "iframe"}) EXPECT_TRUE(host.find_all_by_tag(tag).empty()) << tag;
}

// The full road: steps made through the page, a run through the real engine.
TEST_F(WorkflowPage, RunningSendsEachStepToTheEngineAndListsTheRun) {
  open();
  one("workflow-new").click();
  settle();
  one("workflow-add-step").click();
  settle();
  one("workflow-add-step").click();
  settle();
  all("step-prompt")[0].input("Say hello");
  all("step-prompt")[1].input("Say goodbye");
  settle();
  // Slows each step's answer so that the run is still under way while the running state is
  // checked.
  answer_delay_ms = 150;
  one("workflow-run").click();
  EXPECT_EQ(one("workflow-run").text(), "play_arrowRunning...");
  EXPECT_TRUE(one("workflow-run").disabled());
  EXPECT_EQ(one("workflow-status-line").text(), "Running workflow...");
  EXPECT_TRUE(one("workflow-status-line").has_class("text-blue-700"));
  // Waits in real time, since the answers come from a server. The button being enabled again is
  // the sign that the run has ended.
  ASSERT_TRUE(host.run_until([&] { return !one("workflow-run").disabled(); }, std::chrono::seconds(20)));
  settle();
  const int64_t run_id = s.store.scalar("SELECT id FROM workflow_runs");
  EXPECT_EQ(one("workflow-status-line").text(), "Workflow run " + std::to_string(run_id) + " completed.");
  EXPECT_EQ(one("workflow-run").text(), "play_arrowRun Again");
  EXPECT_EQ(s.store.text("SELECT title FROM conversations"), "Workflow Run: New Workflow");
  // Two steps, each leaving its prompt and its answer in the run's one conversation.
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM messages"), 4);
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_step_runs WHERE status = 'completed' AND "
                           "execution_run_id IS NOT NULL"),
            2);
  // The run's summary is the last step's answer, here the second of two.
  EXPECT_EQ(s.store.text("SELECT summary FROM workflow_runs"), "Answer 2");
  auto outputs = all("workflow-step-output-text");
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].text(), "Answer 1");
  EXPECT_EQ(metric_values()[3], "Completed");
  EXPECT_EQ(all("trace-run-row").size(), 2u);
  EXPECT_FALSE(all("trace-event-card").empty());
}

// No polling on this page: the run's own writes reload what shows it, without the clock moving.
TEST_F(WorkflowPage, ARunShowsInTheHistoryAndTheTraceAsItRuns) {
  const int64_t w = s.add_workflow("Live");
  s.add_step(w, 1, "First");
  s.add_step(w, 2, "Second");
  open();
  ASSERT_TRUE(one("workflow-runs-empty"));
  // Set before the click, otherwise the first answer could get through and the run move on before
  // it is looked at.
  hold_answers();
  one("workflow-run").click();
  ASSERT_TRUE(host.run_until([&] {
    auto rows = all("workflow-run-row");
    return rows.size() == 1 && rows[0].find_by_test_id("workflow-status-badge").text() == "Running" &&
           one("execution-trace-panel").find_by_test_id("trace-run-row");
  })) << host.html();
  EXPECT_EQ(metric_values()[3], "Running");
  // The first step waits for its answer and the second hasn't begun, so there is one output entry
  // and one execution run, against two of each after the release.
  EXPECT_EQ(all("workflow-step-output").size(), 1u);
  EXPECT_EQ(all("trace-run-row").size(), 1u);
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_runs WHERE status = 'running'"), 1);

  release_answers();
  ASSERT_TRUE(host.run_until([&] { return !one("workflow-run").disabled(); }, std::chrono::seconds(20)));
  settle();
  EXPECT_EQ(all("workflow-run-row")[0].find_by_test_id("workflow-status-badge").text(), "Completed");
  EXPECT_EQ(all("workflow-step-output-text").size(), 2u);
  EXPECT_EQ(all("trace-run-row").size(), 2u);
}

TEST_F(WorkflowPage, TheStatusLineSaysHowARunEndedEvenWithoutASentStep) {
  const int64_t off = s.add_workflow("All off", "2026-01-02 10:00:00");
  s.add_step(off, 1, "A", false);
  const int64_t gone = s.add_workflow("Gone", "2026-01-01 10:00:00");
  open();
  // "All off" has the later date and is therefore selected already. Its run gets a row and fails
  // at once, without a model call, as its one step is disabled.
  one("workflow-run").click();
  ASSERT_TRUE(host.run_until([&] { return !one("workflow-run").disabled(); }));
  settle();
  const int64_t run_id = s.store.scalar("SELECT id FROM workflow_runs");
  EXPECT_EQ(one("workflow-status-line").text(),
            "Workflow run " + std::to_string(run_id) + " failed: Workflow has no enabled steps.");
  EXPECT_TRUE(one("workflow-status-line").has_class("text-red-700"));
  EXPECT_EQ(all("workflow-run-row").size(), 1u);

  // A workflow deleted behind the page's back: nothing is written.
  all("workflow-card")[1].click();
  settle();
  // Deleted directly in the file after the page loaded it, so the editor still offers the run.
  s.store.exec("DELETE FROM workflows WHERE id = " + std::to_string(gone));
  one("workflow-run").click();
  ASSERT_TRUE(host.run_until([&] { return !one("workflow-run").disabled(); }));
  // This message has no run number because the check comes before a run row is written; the count
  // below stays at the 1 from "All off".
  EXPECT_EQ(one("workflow-status-line").text(),
            "Workflow run failed: Workflow " + std::to_string(gone) + " not found.");
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_runs"), 1);
}

TEST_F(WorkflowPage, ARunGoesOnWhenTheEditorGoesAway) {
  const int64_t w = s.add_workflow("Long");
  s.add_step(w, 1, "A");
  s.add_step(w, 2, "B");
  open();
  // Two steps at 200 ms each keep the run going long enough for the editor to be replaced
  // meanwhile.
  answer_delay_ms = 200;
  one("workflow-run").click();
  one("workflow-new").click();  // the editor unmounts until the list has the new workflow
  // Asks the database and not the button, because the editor that started the run is gone and a
  // button found now belongs to another one.
  ASSERT_TRUE(host.run_until(
      [&] {
        return s.store.text("SELECT status FROM workflow_runs WHERE workflow_id = " + std::to_string(w)) == "completed";
      },
      std::chrono::seconds(20)));
  settle();
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_step_runs WHERE status = 'completed'"), 2);
  // The page's flag came back: the new workflow's editor can run.
  EXPECT_EQ(value_of("workflow-name"), "New Workflow");
  EXPECT_FALSE(one("workflow-run").disabled());
  // The status line outlives the editor as well: the new workflow's editor shows how the earlier
  // run ended.
  EXPECT_NE(one("workflow-status-line").text().find("completed."), std::string::npos);
}

TEST_F(WorkflowPage, AStepTheEngineFailsEndsTheRunRedWithItsFailure) {
  const int64_t w = s.add_workflow("Fragile");
  s.add_step(w, 1, "Ask");
  s.add_step(w, 2, "Never sent");
  // The router still gets its decision, since the handler answers it before looking at this flag;
  // the failure hits the step's own model call.
  model_down = true;
  open();
  one("workflow-run").click();
  ASSERT_TRUE(host.run_until([&] { return !one("workflow-run").disabled(); }, std::chrono::seconds(20)));
  settle();
  const int64_t run_id = s.store.scalar("SELECT id FROM workflow_runs");
  const std::string error = s.store.text("SELECT error_message FROM workflow_runs");
  EXPECT_NE(error.find("model exploded"), std::string::npos) << error;
  EXPECT_EQ(s.store.text("SELECT status FROM workflow_runs"), "failed");
  // The run stops at the first failed step, so "Never sent" has no step row.
  EXPECT_EQ(s.store.scalar("SELECT COUNT(*) FROM workflow_step_runs"), 1);
  // The same error text has to appear in the run's row, the status line and the run's details.
  EXPECT_EQ(one("workflow-status-line").text(), "Workflow run " + std::to_string(run_id) + " failed: " + error);
  EXPECT_TRUE(one("workflow-status-line").has_class("text-red-700"));
  EXPECT_EQ(one("workflow-run-summary").text(), "Failure" + error);
  // The failed step keeps what the engine answered: its words, not its JSON.
  const std::string output = one("workflow-step-output-text").text();
  EXPECT_NE(output.find("model exploded"), std::string::npos) << output;
  // An opening brace and quote would mean that the raw response body was stored in place of the
  // message inside it.
  EXPECT_EQ(output.find("{\""), std::string::npos) << output;
  EXPECT_EQ(metric_values()[3], "Failed");
  EXPECT_EQ(all("workflow-metric")[3].attr("data-tone"), "red");
}

TEST_F(WorkflowPage, APlannedStepThatFailsAfterItsAttemptsFailsTheRun) {
  const int64_t w = s.add_workflow("Planned");
  s.add_step(w, 1, "Ask the chat desk", true, "2026-01-01 09:00:00", "Tell me a fact.");
  // Switches both sides of the fake model: the router picks the planned route, and each later turn
  // says "Working on it." without finishing, so every attempt runs out of turns.
  planned_steps_stall = true;
  open();
  one("workflow-run").click();
  // Allows more time than the other runs, as the step is tried four times with several model calls
  // in each.
  ASSERT_TRUE(host.run_until([&] { return !one("workflow-run").disabled(); }, std::chrono::seconds(60)));
  settle();
  const std::string error = s.store.text("SELECT error_message FROM workflow_runs");
  EXPECT_EQ(s.store.text("SELECT status FROM workflow_runs"), "failed");
  // "Step 1 (chat)" is the plan's own step and its domain, not the workflow step, whose name is
  // "Ask the chat desk".
  EXPECT_EQ(error, "Step 1 (chat) failed after 4 attempts: Max iterations reached");
  EXPECT_TRUE(one("workflow-status-line").has_class("text-red-700"));
  EXPECT_EQ(one("workflow-run-summary").text(), "Failure" + error);
}

}  // namespace
}  // namespace kestrune::screens::workflows
