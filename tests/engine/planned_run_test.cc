// Whole planned runs through process_user_query: scripted model conversations
// over a real database file, with the run row and its events checked, and Stop
// in the middle of a step.
#include "engine/engine_entry.h"

#include "backend/work_items.h"

#include "engine/engine_test_support.h"
#include "engine/structured_result.h"
#include "engine_harness.h"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace kestrune::engine {
namespace {

using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;
using testing::ScriptedTools;
using namespace std::chrono_literals;

// The domain is null because a multi-step route leaves the choice of domain to the planner, step
// by step.
constexpr const char* kMultiStep =
    R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Several steps."})";
// The planner's system message is built from this text; the first test below looks there for the
// list of supervisors and their tools.
constexpr const char* kPlanner = "Plan the work.\n(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)";

// The domain is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
std::string single_domain(const std::string& domain) {
  return R"({"route":"single_domain","domain":")" + domain +
         R"(","personality_mode":"operator","reason":"One domain."})";
}

// Each test gets a fresh fixture with four supervisors, scripted model replies and scripted tools.
// A test first queues the replies its run will ask for, then calls ask(), then checks the returned
// text, the recorded requests and the stored run row.
class PlannedRun : public ::testing::Test {
 protected:
  PlannedRun() {
    // The handler holds a copy of model, yet tests push replies to the member afterwards and read
    // requests back from it. This works only while copies of ScriptedModel share their script and
    // their log.
    h.answer_chat([model = model](const testing::Json& body) { return model.answer(body); });
    h.options().tool_runner = tools.runner();
    h.setting("master_planner_instructions", kPlanner);
    catalogue([](Catalogue& c) {
      c.supervisor(
          {.domain = "web", .routing_priority = 10, .description = "Web research", .instructions = "You browse."},
          {"web_search"});
      // With no tools listed, the supervisor gets no agent either, and the planner sees it as
      // [none].
      c.supervisor({.domain = "chat", .description = "Conversation", .instructions = "You talk."});
      c.supervisor({.domain = "office", .description = "Documents"}, {"document_writer"});
      // web_search was already added for the web domain, so this supervisor links to the same tool
      // row.
      c.supervisor({.domain = "stealth", .description = "Quiet research"}, {"web_search"});
    });
  }
  void catalogue(const std::function<void(Catalogue&)>& f) {
    h.db().call([&](db::Connection& c) {
      Catalogue cat(c);
      f(cat);
    });
  }
  // Stores the question as the caller would, then runs it.
  std::string ask(const std::string& query) {
    // The id is kept in the fixture so that a test can look up what the run stored under that
    // conversation.
    conv = h.conversation();
    h.message(conv, "user", query);
    return h.ask(conv, query);
  }
  // A parse failure is recorded with the raw text, and an empty response is returned so that the
  // remaining checks can still run.
  StructuredResponse read(const std::string& out) {
    auto r = deserialize_structured_response(out);
    EXPECT_TRUE(r) << out;
    return r ? *r : StructuredResponse{};
  }
  // Prompts come back in request order across the whole run, with repeated turns included, so an
  // index counts model turns and not plan steps.
  std::vector<std::string> step_prompts() const {
    std::vector<std::string> out;
    for (const auto& b : model.requests(ModelCall::StepTurn)) out.push_back(testing::last_user_text(b));
    return out;
  }
  // The size is asserted first because a run without events would make events[0] invalid. That
  // assertion leaves this helper, not the calling test.
  void expect_one_decision_event(const backend::ExecutionRunRecord& run, const std::string& chose) {
    auto events = h.events(run.id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, "orchestration_decision");
    EXPECT_EQ(events[0].message, "Orchestrator chose " + chose + ".");
  }

  EngineHarness h;
  ScriptedModel model;
  ScriptedTools tools;
  int64_t conv = 0;
};

// Step 1 takes three turns (search, search, summary) and step 2 takes one, which makes the four
// prompts checked below: indexes 0 to 2 belong to the web step and index 3 to the chat step.
TEST_F(PlannedRun, ResearchThenAnswerWithToolCalls) {
  h.answer_router(FakeReply::chat(kMultiStep));
  // The plan mixes both accepted shapes of a step, an object with domain and task and a
  // two-element array.
  model.push(ModelCall::Planner, R"([{"domain": "web", "task": "find bee facts"}, ["chat", "answer from Task #1"]])");
  tools.answer("web_search",
               tools::ToolResult(R"([{"title":"Bees","url":"https://bees.example","snippet":"Bees dance"}])"));
  model.push(ModelCall::StepTurn,
             R"({"observation":"","intent":"search","tool":"web_search","input":{"query":"bees"}})");
  // This turn leaves out observation and intent, and its tool call must still run.
  model.push(ModelCall::StepTurn, R"({"tool":"web_search","input":{"query":"bee dance"}})");
  // The evidence entry is what [E1] refers to. It has to outlive this step, since the prompt of
  // step 2 is expected to list it with its source.
  model.push(
      ModelCall::StepTurn,
      R"({"summary": "Bees dance to share routes [E1].", "evidence": [{"snippet": "Bees dance to share routes", "url": "https://bees.example"}]})");
  model.push(ModelCall::StepSynthesis, "Bees were found to dance to share routes.");
  model.push(ModelCall::StepTurn, R"({"tool": null, "summary": "Bees dance to tell others where food is [E1]."})");
  model.push(ModelCall::StepSynthesis, "Bees dance to tell others where food is.");
  // The reply is wrapped in a code fence; the user must get the message text alone, without the
  // fence or the JSON.
  model.push(ModelCall::FinalSynthesis,
             "```json\n{\"message\": \"Bees dance to show the way to food.\", "
             "\"keep_sources\": true, \"keep_attachments\": true}\n```");
  const std::string out = ask("compare what bees and ants do");

  auto response = read(out);
  EXPECT_EQ(response.status, "completed");
  ASSERT_EQ(response.messages.size(), 1u);
  EXPECT_EQ(response.messages[0].message, "Bees dance to show the way to food.");
  ASSERT_EQ(tools.calls.size(), 2u);
  EXPECT_EQ(tools.calls[1].input.dump(), R"({"query":"bee dance"})");

  auto prompts = step_prompts();
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_TRUE(prompts[0].starts_with("USER_ORIGINAL_QUERY: find bee facts\n"));
  // The third turn has to see what the earlier searches returned, or the model could not summarise
  // them.
  EXPECT_NE(prompts[2].find("[RESULT for 'web_search': tool output"), std::string::npos);
  EXPECT_NE(prompts[3].find("[E1] Bees dance to share routes (Source: https://bees.example) [ID: "), std::string::npos);
  EXPECT_NE(prompts[3].find("\nStep 1: Bees were found to dance to share routes."), std::string::npos);
  auto planner = model.requests(ModelCall::Planner);
  ASSERT_EQ(planner.size(), 1u);
  EXPECT_NE(planner[0]["messages"][0]["content"].get<std::string>().find(
                "office | Documents | [document_writer]\nweb | Web research | [web_search]\nchat | Conversation | "
                "[none]\n"),
            std::string::npos);

  auto run = h.runs().at(0);
  EXPECT_EQ(run.status, "completed");
  // The run row stores the same serialized text that the caller receives, not just the message
  // inside it.
  EXPECT_EQ(run.final_response, out);
  EXPECT_EQ(run.error_message, std::nullopt);
  expect_one_decision_event(run, "MultiStep");
}

// The three planned steps cover a normal answer, a domain that has no supervisor, and a document
// domain whose supervisor links no tools. Both rows added here must be in place before ask(),
// because the run reads the catalogue before it calls the planner.
TEST_F(PlannedRun, AMultiStepPlansStepsUseTheRowsReadBeforeItsPlannerCall) {
  catalogue([](Catalogue& c) {
    c.supervisor({.domain = "text_writer", .description = "Writing"});
    // This row supplies the instructions and the model for the step pass as well as the final
    // pass, as the loop over passes checks.
    c.synthesizer(std::string("Row synthesizer."), std::string("synth-model"));
  });
  h.answer_router(FakeReply::chat(kMultiStep));
  model.push(ModelCall::Planner,
             R"([["chat", "recall my notes"], ["nowhere", "file them"], ["text_writer", "write them up"]])");
  model.push(ModelCall::StepTurn, R"({"summary": "The notes are about bees."})");
  model.push(ModelCall::StepSynthesis, "The notes are about bees.");
  // The writer's artifact ends this step: no further turn is requested and no step synthesis
  // follows. That is why the run shows two step prompts and two synthesis passes in total.
  model.push(ModelCall::StepTurn, R"({"tool": "document_writer", "input": {"format": "pdf", "content": "Bees"}})");
  tools.answer("document_writer", tools::ToolResult(R"({"artifacts":[{"path":"exports/notes.pdf"}]})"));
  model.push(ModelCall::FinalSynthesis, R"({"message": "Your notes are written up."})");
  ask("write up my notes");

  auto prompts = step_prompts();
  // One prompt is from chat and one from text_writer. The step for nowhere uses up its attempts
  // without reaching the model.
  ASSERT_EQ(prompts.size(), 2u);
  // The writing supervisor links no tools; as a document domain its step still has the writer.
  EXPECT_NE(prompts[1].find("TOOLS:\n- document_writer: "), std::string::npos) << prompts[1];
  ASSERT_EQ(tools.calls.size(), 1u);
  const auto passes = model.synthesis_requests();
  ASSERT_EQ(passes.size(), 2u);  // the step passes, then the final one
  for (const auto& pass : passes) {
    EXPECT_EQ(pass["model"], "synth-model");
    EXPECT_EQ(pass["messages"][0]["content"], "Row synthesizer.");
  }
  // A domain without a supervisor fails its step as it always has; the later step still runs.
  EXPECT_EQ(h.runs().at(0).error_message,
            "Step 2 (nowhere) failed after 4 attempts: no rows returned by a query that expected to return at least "
            "one row");
}

// The four turns are plain prose, a call with empty input, a call that times out, and a summary.
// None of them may end the run as failed.
TEST_F(PlannedRun, ToolErrorsAndMalformedTurnsDoNotFailTheStep) {
  h.answer_router(FakeReply::chat(single_domain("web")));
  tools.answer("web_search", tools::ToolRuntimeError::timed_out("web_search", 45000));
  model.push(ModelCall::StepTurn, "I will search the web now.");
  model.push(ModelCall::StepTurn, "```json\n{\"tool\": \"web_search\", \"input\": {}}\n```");
  model.push(ModelCall::StepTurn, R"({"tool": "web_search", "input": {"query": "bees"}})");
  // The model calls itself completed here, but that claim does not decide how the step is judged.
  model.push(ModelCall::StepTurn, R"({"summary": "The search timed out.", "status": "completed"})");
  model.push(ModelCall::StepSynthesis, "The web search timed out.");
  const std::string out = ask("search the web for bees");

  auto prompts = step_prompts();
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_EQ(prompts[0], prompts[1]);  // spent turns resend the same prompt
  // The timeout is passed to the model as ordinary tool output, so the next turn can react to it
  // instead of the step breaking off.
  EXPECT_NE(prompts[3].find("```tool_output\nERROR: Tool 'web_search' timed out after 45000 ms.\n```]"),
            std::string::npos);
  // A tool that failed is no physical work: the research step stalls, which
  // does not fail the plan.
  auto response = read(out);
  EXPECT_EQ(response.status, "completed");
  // A plan with one finished step answers with that step's synthesis, so no final synthesis reply
  // is queued.
  EXPECT_NE(out.find("The web search timed out."), std::string::npos);
  auto run = h.runs().at(0);
  EXPECT_EQ(run.status, "completed");
  expect_one_decision_event(run, "SingleDomain");
}

TEST_F(PlannedRun, MaxIterationsOnEveryAttemptFailsTheRun) {
  h.answer_router(FakeReply::chat(single_domain("chat")));
  // A default is used instead of pushed replies because the same unusable prose must answer every
  // turn of every attempt.
  model.set_default(ModelCall::StepTurn, "Working on it, please hold on.");
  model.push(ModelCall::FinalSynthesis, R"({"message": "I could not finish that."})");
  const std::string out = ask("talk to me about something");

  // Four attempts of ten turns each give 4 * 10 = 40 requests. Changing either limit changes this
  // number, and the attempt count also appears in the error message below.
  EXPECT_EQ(model.requests(ModelCall::StepTurn).size(), 40u);
  // No attempt got as far as a summary, so there was nothing for a step synthesis to work on.
  EXPECT_TRUE(model.requests(ModelCall::StepSynthesis).empty());
  auto response = read(out);
  EXPECT_EQ(response.status, "failed");
  auto run = h.runs().at(0);
  EXPECT_EQ(run.status, "failed");
  EXPECT_EQ(run.error_message, "Step 1 (chat) failed after 4 attempts: Max iterations reached");
  // A failed run still stores the answer shown to the user, next to its error message.
  EXPECT_EQ(run.final_response, out);
  expect_one_decision_event(run, "SingleDomain");
}

// The summary cites [E4], but the chat supervisor has no tools and the run collected no evidence,
// so the reference points to nothing. The step still gets one synthesis pass, its text becomes the
// answer, and the run counts as completed.
TEST_F(PlannedRun, UngroundedClaimsAbstain) {
  h.answer_router(FakeReply::chat(single_domain("chat")));
  model.push(ModelCall::StepTurn, R"({"summary": "Bee numbers doubled last year [E4]."})");
  model.push(ModelCall::StepSynthesis, "There is not enough evidence to say how bee numbers changed.");
  const std::string out = ask("how did bee numbers change");

  auto synth = model.requests(ModelCall::StepSynthesis);
  ASSERT_EQ(synth.size(), 1u);
  auto response = read(out);
  EXPECT_EQ(response.status, "completed");
  ASSERT_EQ(response.messages.size(), 1u);
  EXPECT_EQ(response.messages[0].message, "There is not enough evidence to say how bee numbers changed.");
  EXPECT_EQ(h.runs().at(0).status, "completed");
}

// The office step answers with a summary and never asks for a tool. The engine then has to call
// document_writer on its own, since a document step without a file would leave the user with
// nothing.
TEST_F(PlannedRun, OfficeAnswerWithoutToolsFallsBackToTheDocumentWriter) {
  h.answer_router(FakeReply::chat(kMultiStep));
  model.push(ModelCall::Planner, R"([["chat", "recall my notes"], ["office", "put them into a document"]])");
  model.push(ModelCall::StepTurn, R"({"summary": "Your notes.", "notes": "Buy milk; call Ann."})");
  model.push(ModelCall::StepSynthesis, "The notes were recalled.");
  tools.answer(
      "document_writer",
      tools::ToolResult(R"({"status":"success","artifacts":[{"path":"assets/exports/report_9.pdf","kind":"pdf"}]})"));
  model.push(ModelCall::StepTurn, R"({"summary": "The document is attached."})");
  // keep_attachments is absent and keep_sources is false, yet the report must remain among the
  // attachments.
  model.push(ModelCall::FinalSynthesis, R"({"message": "Here is your document.", "keep_sources": false})");
  const std::string out = ask("put my notes into a document");

  ASSERT_EQ(tools.calls.size(), 1u);
  EXPECT_EQ(tools.calls[0].tool, "document_writer");
  // No model turn named a format, so pdf is the engine's own choice for the fallback call.
  EXPECT_EQ(tools.calls[0].input["format"], "pdf");
  auto response = read(out);
  EXPECT_EQ(response.status, "completed");
  EXPECT_EQ(response.artifacts, (std::vector<std::string>{"assets/exports/report_9.pdf"}));
  EXPECT_EQ(response.attachments, (std::vector<std::string>{"assets/exports/report_9.pdf"}));
  EXPECT_EQ(h.runs().at(0).status, "completed");
}

// Four reported paths must end up as two artifact rows: the second spelling of the report resolves
// to the same file as the first, and /etc/hostname lies outside the exports folder.
TEST_F(PlannedRun, TheFilesARunProducesBecomeItsArtifacts) {
  h.answer_router(FakeReply::chat(single_domain("office")));
  h.dir().write("assets/exports/report_9.pdf", "%PDF-1.4 notes");
  // These bytes are not a real PNG, so the image/png expected below cannot come from the content.
  h.dir().write("assets/exports/chart_9.png", "png bytes");
  // The model also names a file the program did not produce, and the report twice.
  tools.answer(
      "document_writer",
      tools::ToolResult(
          R"({"status":"success","artifacts":[{"path":"assets/exports/report_9.pdf"},{"path":"./assets/exports/report_9.pdf"},)"
          R"({"path":"assets/exports/chart_9.png"},{"path":"/etc/hostname"}]})"));
  model.push(ModelCall::StepTurn, R"({"tool": "document_writer", "input": {"format": "pdf", "content": "notes"}})");
  model.push(ModelCall::FinalSynthesis, R"({"message": "Here is your document.", "keep_sources": false})");
  ask("put my notes into a document");

  const auto run = h.runs().at(0);
  // Missing optional values are replaced by "-", an empty string or 0 when rows are copied, so an
  // absent field shows up as a plain mismatch in the comparisons below.
  struct Row {
    std::string kind, label, path, type, domain, step;
    int64_t run;
  };
  std::vector<Row> rows;
  h.db().call([&](db::Connection& c) {
    auto listed = backend::list_artifacts(c, conv, 12);
    // On failure this leaves only the lambda; rows then stays empty and the size check after the
    // call stops the test.
    ASSERT_TRUE(listed);
    for (const auto& a : *listed) {
      rows.push_back({a.kind, a.label, a.file_path.value_or(""), a.content_type.value_or(""), a.domain.value_or("-"),
                      a.step_text.value_or("-"), a.execution_run_id.value_or(0)});
    }
  });
  ASSERT_EQ(rows.size(), 2u);
  // Sorting by label puts chart_9.png before report_9.pdf, so the checks do not depend on the
  // order in which artifacts are listed.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.label < b.label; });
  // Stored paths are absolute and resolved. The temporary directory may itself be reached through
  // a symbolic link, so the expected prefix is resolved in the same way.
  const std::string exports = std::filesystem::canonical(h.dir().path() / "assets" / "exports").string();
  EXPECT_EQ(rows[0].kind, "image");
  EXPECT_EQ(rows[0].label, "chart_9.png");
  EXPECT_EQ(rows[0].type, "image/png");
  EXPECT_EQ(rows[1].kind, "file");
  EXPECT_EQ(rows[1].label, "report_9.pdf");
  EXPECT_EQ(rows[1].path, exports + "/report_9.pdf");
  EXPECT_EQ(rows[1].type, "application/pdf");
  for (const auto& r : rows) {
    EXPECT_EQ(r.run, run.id);
    EXPECT_EQ(r.domain, "office");
    EXPECT_EQ(r.step, "put my notes into a document");
  }
}

// The planner keeps offering a lone office step with no research before it. After the second such
// plan the engine stops asking and puts its own research and generation steps in place, which the
// opening words of prompts 0 and 2 confirm.
TEST_F(PlannedRun, DocumentRequestIsForcedIntoResearchThenGeneration) {
  // "pdf" and "report" route by the override, without the router model.
  model.set_default(ModelCall::Planner, R"([["office", "write the pdf"]])");
  tools.answer("web_search", tools::ToolResult("Owls hunt at night."));
  tools.answer("document_writer", tools::ToolResult(R"({"artifacts":[{"path":"assets/exports/report_2.pdf"}]})"));
  model.push(ModelCall::StepTurn, R"({"tool": "web_search", "input": {"query": "owls"}})");
  // Evidence may also be a bare string with no link, unlike the object used in the first test.
  model.push(ModelCall::StepTurn, R"({"summary": "Owls hunt at night [E1].", "evidence": ["Owls hunt at night"]})");
  model.push(ModelCall::StepSynthesis, "Owls were found to hunt at night.");
  // The content is just a reference. It has to be replaced by the evidence before the tool runs,
  // because the writer knows nothing of the run's evidence list.
  model.push(ModelCall::StepTurn, R"({"tool": "document_writer", "input": {"format": "pdf", "content": "[E1]"}})");
  model.push(ModelCall::FinalSynthesis, R"({"message": "Your owl report is ready."})");
  const std::string out = ask("Write a PDF report about owls");

  EXPECT_TRUE(h.router_requests().empty());
  auto planner = model.requests(ModelCall::Planner);
  ASSERT_EQ(planner.size(), 2u);
  EXPECT_NE(testing::last_user_text(planner[1]).find("⚠️ COORDINATION FAILURE"), std::string::npos);
  auto prompts = step_prompts();
  // Two prompts belong to research (search, then summary) and one to generation, which ends with
  // the document.
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_TRUE(
      prompts[0].starts_with("USER_ORIGINAL_QUERY: Conduct exhaustive research on 'Write a PDF report about "
                             "owls'."));
  EXPECT_TRUE(prompts[2].starts_with("USER_ORIGINAL_QUERY: Using ONLY the research findings from Task #1"));
  ASSERT_EQ(tools.calls.size(), 2u);
  // The quoted snippet is 18 characters plus two quotation marks plus a space, which makes the 21
  // compared here.
  EXPECT_EQ(tools.calls[1].input["content"].get<std::string>().substr(0, 21), "\"Owls hunt at night\" ");

  auto response = read(out);
  EXPECT_EQ(response.status, "completed");
  EXPECT_EQ(response.artifacts, (std::vector<std::string>{"assets/exports/report_2.pdf"}));
  ASSERT_EQ(response.messages.size(), 1u);
  EXPECT_EQ(response.messages[0].message, "Your owl report is ready.");
  expect_one_decision_event(h.runs().at(0), "MultiStep");
}

// The run is started by hand instead of through ask(), because Stop needs a cancellation slot
// bound to the coroutine. The run must end without writing its own outcome, so that whoever
// pressed Stop decides the final status.
TEST_F(PlannedRun, StopMidStepLeavesTheRunToTheStopAction) {
  namespace asio = boost::asio;
  h.answer_router(FakeReply::chat(single_domain("web")));
  FakeReply hang = FakeReply::chat("never");
  hang.hang = true;
  model.push(ModelCall::StepTurn, R"({"tool": "web_search", "input": {"query": "bees"}})");
  // The first turn uses the pushed tool call; the second falls through to this reply, which hangs
  // and so keeps a request open to be cancelled.
  model.set_default(ModelCall::StepTurn, hang);
  conv = h.conversation();
  h.message(conv, "user", "search the web for bees");

  asio::io_context io;
  asio::cancellation_signal stop;
  bool aborted = false;
  asio::co_spawn(
      io, process_user_query(h.db(), llm::Client(h.server().base_url()), "search the web for bees", conv, h.options()),
      asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e, std::string) { aborted = e != nullptr; }));
  // Stop once the step's second turn is in flight (after its tool call).
  asio::steady_timer poll(io);
  // The function refers to itself by reference from the timer handler, so it must stay alive until
  // io.run() returns. Emitting from that handler keeps the signal on the thread that runs the
  // coroutine, as a cancellation signal is not thread-safe.
  std::function<void()> stop_when_asked = [&] {
    if (model.requests(ModelCall::StepTurn).size() >= 2) {
      stop.emit(asio::cancellation_type::terminal);
      return;
    }
    poll.expires_after(5ms);
    poll.async_wait([&](auto) { stop_when_asked(); });
  };
  // Nothing has been sent yet, so this first call merely arms the timer. io.run() returns once the
  // coroutine has ended and the timer is no longer re-armed.
  stop_when_asked();
  io.run();

  EXPECT_TRUE(aborted);
  EXPECT_EQ(tools.calls.size(), 1u);
  EXPECT_EQ(model.requests(ModelCall::StepTurn).size(), 2u);  // no retry after Stop
  EXPECT_TRUE(model.requests(ModelCall::StepSynthesis).empty());
  auto run = h.runs().at(0);
  // The cancelled run leaves its row as it was, with no answer and no failure recorded.
  EXPECT_EQ(run.status, "running");
  EXPECT_EQ(run.final_response, std::nullopt);

  // Plays the part of the Stop action, which owns the change to cancelled.
  h.exec(
      "UPDATE execution_runs SET status = 'cancelled', error_message = 'Cancelled by user.' WHERE status = 'running'");
  // Gives any work left over from the run time to overwrite the row before it is read again.
  std::this_thread::sleep_for(100ms);
  run = h.runs().at(0);
  EXPECT_EQ(run.status, "cancelled");
  EXPECT_EQ(run.final_response, std::nullopt);
  // The single event is the routing decision, recorded before the step began; stopping adds no
  // other.
  EXPECT_EQ(h.events(run.id).size(), 1u);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM messages WHERE role = 'assistant'"), 0);
}

}  // namespace
}  // namespace kestrune::engine
