// Synthesis and the plan executor: the pure merge and reading rules, then
// execute_plan over a real database and the fake model server.
#include "engine/plan_executor.h"
#include "engine/step_runner.h"
#include "engine/synthesis.h"

#include "engine/engine_test_support.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

namespace kestrune::engine {
namespace {

using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::ModelCall;
using testing::run_coro;
using testing::ScriptedModel;
using testing::ScriptedTools;
using testing::SupervisorSpec;

std::vector<std::string> texts(const std::vector<MessagePart>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.message);
  return out;
}

StructuredResponse with_messages(std::vector<std::string> lines) {
  StructuredResponse r;
  for (auto& l : lines) r.messages.push_back({std::move(l), "assistant"});
  return r;
}

// Each row seeds a response with the existing messages, merges one incoming message and compares
// the whole list, so order counts too. Text already contained in a kept message is dropped, a
// longer text removes the message it contains, and filler or a findings block yields to a plain
// answer.
TEST(StepMerge, MessagesByFillerFindingsAndContainment) {
  struct Case {
    const char* note;
    std::vector<std::string> existing;
    std::string incoming;
    std::vector<std::string> want;
  };
  // A replacement goes to the end instead of taking the old place: once "Bees dance." is removed
  // for the longer text, "Other." moves up to first. Filler may stand beside filler while nothing
  // better has come.
  const Case cases[] = {
      {"first message", {}, "Bees dance.", {"Bees dance."}},
      {"blank is skipped", {"A."}, "  ", {"A."}},
      {"contained in an earlier one", {"Bees dance at dawn."}, " dance ", {"Bees dance at dawn."}},
      {"contains an earlier one",
       {"Bees dance.", "Other."},
       "Bees dance. They also sing.",
       {"Other.", "Bees dance. They also sing."}},
      {"filler after substance", {"Bees dance."}, "DONE.", {"Bees dance."}},
      {"substance after filler", {"Done.", "task completed."}, "Bees dance.", {"Bees dance."}},
      {"filler after filler", {"Done."}, "Finished.", {"Done.", "Finished."}},
      {"findings give way to a plain answer", {"### Findings:\n- a", "Keep."}, "Bees dance.", {"Keep.", "Bees dance."}},
      {"findings beside findings",
       {"### Findings:\n- a"},
       "research results: b",
       {"### Findings:\n- a", "research results: b"}},
  };
  for (const auto& c : cases) {
    StructuredResponse overall = with_messages(c.existing);
    merge_step_display(overall, with_messages({c.incoming}));
    EXPECT_EQ(texts(overall.messages), c.want) << c.note;
  }
}

// The second response is an enlarged copy of the first, so its merge offers the old entries again.
// Files, sources and charts must not double, while the repeated unknown part is kept.
TEST(StepMerge, FilesSourcesChartsAndUnknownParts) {
  StructuredResponse overall;
  StructuredResponse one;
  one.artifacts = {"assets/exports/a.pdf"};
  one.attachments = {"assets/exports/a.pdf"};
  one.sources = {{"Evidence", "", "bees dance"}};
  one.charts = {{"bar", std::nullopt, std::nullopt, std::vector<std::string>{"a"}, std::vector<double>{1}}};
  one.unknown = {{Json(1), "x"}};
  StructuredResponse two = one;
  two.artifacts.push_back("assets/exports/b.pdf");
  // The description decides whether a source is known. This one has another title and link but
  // repeats "bees dance", so it is dropped; the next repeats the title "Evidence" with a new
  // description and is kept.
  two.sources.push_back({"Other title", "http://x", "bees dance"});
  two.sources.push_back({"Evidence", "", "wasps sting"});
  // An untitled chart with other data is a chart of its own.
  two.charts.push_back({"bar", std::nullopt, std::nullopt, std::vector<std::string>{"b"}, std::vector<double>{2}});
  merge_step_display(overall, one);
  merge_step_display(overall, two);
  EXPECT_EQ(overall.artifacts, (std::vector<std::string>{"assets/exports/a.pdf", "assets/exports/b.pdf"}));
  EXPECT_EQ(overall.attachments.size(), 1u);
  ASSERT_EQ(overall.sources.size(), 2u);
  EXPECT_EQ(overall.sources[1].description, "wasps sting");
  // The repeated chart folds into the first and the one with other data is added, 1 + 0 + 1.
  // Without titles the data has to tell them apart.
  EXPECT_EQ(overall.charts.size(), 2u);
  EXPECT_EQ(overall.unknown.size(), 2u);
}

// Leading labels are stripped repeatedly, even with no blank between them, but a label after real
// text stays. Removing [E1] leaves the blank in front of the full stop, hence "Bees dance ."; a
// link becomes [Source].
TEST(StepSummary, CleanedAndUnlabelled) {
  struct Case {
    const char* reply;
    const char* want;
  };
  const Case cases[] = {
      {"Summary: Summary:  Bees dance [E1]. ", "Bees dance ."},
      {"Summary:Summary:Bees dance.", "Bees dance."},
      {"Professional Summary: Summary: See https://bees.example/a for more.", "See [Source] for more."},
      {"Bees dance. Summary: later", "Bees dance. Summary: later"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_step_summary(c.reply), c.want) << c.reply;
}

// A reply may be JSON as a whole, inside a code fence, or between braces in running text. The
// fenced row has a real line break inside its string, which strict JSON forbids, and it must still
// be read as an escaped one. In "} nothing {" the closing brace comes first, so there is no span
// to parse.
TEST(FinalReply, ReadAsItIsFencedOrByItsBraces) {
  struct Case {
    const char* reply;
    std::optional<Json> want;
  };
  const Case cases[] = {
      {R"( {"message": "Hi"} )", Json::parse(R"({"message": "Hi"})")},
      {"```json\n{\"message\": \"Hi\nthere\"}\n```", Json::parse(R"({"message": "Hi\nthere"})")},
      {"```\n[1, 2]\n```", Json::parse("[1, 2]")},
      {"Here you go: {\"message\": \"Hi\"} Enjoy!", Json::parse(R"({"message": "Hi"})")},
      {"} nothing {", std::nullopt},
      {"plain words", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_final_reply(c.reply), c.want) << c.reply;
}

TEST(FinalReply, DecidesMessagesSourcesAndFiles) {
  StructuredResponse base = with_messages({"one", "two"});
  base.sources = {{"Evidence", "", "x"}};
  base.attachments = {"assets/exports/a.pdf"};
  base.artifacts = {"assets/exports/a.pdf"};

  StructuredResponse r = base;
  // The new message replaces both earlier ones, keep_sources true leaves the source, and an absent
  // keep_attachments counts as keep.
  apply_final_reply(r, Json::parse(R"({"message": "Hi", "keep_sources": true})"));
  EXPECT_EQ(texts(r.messages), (std::vector<std::string>{"Hi"}));
  EXPECT_EQ(r.sources.size(), 1u);
  EXPECT_EQ(r.attachments.size(), 1u);

  r = base;
  // Without a message the earlier messages stay. keep_attachments false empties artifacts too;
  // clearing one list alone would leave the file in the answer.
  apply_final_reply(r, Json::parse(R"({"keep_sources": false, "keep_attachments": false})"));
  EXPECT_EQ(r.messages.size(), 2u);
  EXPECT_TRUE(r.sources.empty());
  EXPECT_TRUE(r.attachments.empty());
  EXPECT_TRUE(r.artifacts.empty());

  r = base;
  // Members of the wrong type change nothing: an array is no message, and the string "no" is not
  // the boolean false that would clear the sources.
  apply_final_reply(r, Json::parse(R"({"message": ["not", "text"], "keep_sources": "no"})"));
  EXPECT_EQ(r, base);
}

// execute_plan with scripted model calls and tools.
class PlanRun : public ::testing::Test {
 protected:
  // The handler holds its own copy of model, yet tests push replies into the member later and read
  // requests from it, so copies must share one script. The init-capture is needed because a plain
  // [model] cannot name a data member.
  PlanRun() {
    h.answer_chat([model = model](const testing::Json& body) { return model.answer(body); });
    h.options().tool_runner = tools.runner();
  }
  void catalogue(const std::function<void(Catalogue&)>& f) {
    h.db().call([&](db::Connection& c) {
      Catalogue cat(c);
      f(cat);
    });
  }
  // Drives the coroutine to its end and returns the outcome. The services stay in a local until
  // then, so references to them remain valid while the coroutine is suspended.
  PlanOutcome run(std::vector<MacroTask> plan, const std::string& query = "tell me about bees",
                  const std::string& context = "\n\n\n\n", const llm::History& history = {}) {
    const EngineServices services = h.services();
    return run_coro(execute_plan(services, history, query, std::move(plan), context));
  }
  // Gives one prompt per model turn, not per step. An index matches a step just when the steps
  // before it took one turn each, without retries or tool calls.
  std::vector<std::string> step_prompts() const {
    std::vector<std::string> out;
    for (const auto& b : model.requests(ModelCall::StepTurn)) out.push_back(testing::last_user_text(b));
    return out;
  }

  EngineHarness h;
  ScriptedModel model;
  ScriptedTools tools;
};

TEST_F(PlanRun, EmptyPlanRunsOnlyTheFinalSynthesisAndFails) {
  model.push(ModelCall::FinalSynthesis, R"({"message": "Nothing to do.", "keep_sources": false})");
  const llm::History history{llm::user_text("earlier question")};
  auto out = run({}, "q", "\n\n\n\n", history);
  // No step produced anything: the run cannot have answered the question.
  EXPECT_EQ(out.response.status, "failed");
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"Nothing to do."}));
  EXPECT_EQ(out.error, kNothingProducedMessage);
  auto finals = model.requests(ModelCall::FinalSynthesis);
  ASSERT_EQ(finals.size(), 1u);
  // This test adds no synthesizer row, so these are the model and preamble used without one. The
  // test with a full row expects its values in the same two places.
  EXPECT_EQ(finals[0]["model"], "qwen2.5:7b-instruct");
  EXPECT_EQ(finals[0]["messages"][0]["content"], "Professional synthesizer.");
  EXPECT_EQ(finals[0]["messages"].size(), 3u);  // preamble, history, prompt
  // The response in the prompt already says "failed", so the status is settled before the final
  // pass is asked. The literal comparison also pins the order of the JSON members.
  EXPECT_TRUE(testing::last_user_text(finals[0]).starts_with(
      "USER_QUERY: q\nCURRENT_RESPONSE: {\"status\":\"failed\",\"artifacts\":[],"
      "\"messages\":[],\"sources\":[],\"attachments\":[],\"charts\":[],\"unknown\":[]}\n\n"
      "ARCHITECTURE V3.6: CONVERSATIONAL ALIGNMENT\n        1. Intent-Driven Response:"));
}

// Nothing adds a supervisor for this domain, so the lookup fails on each of the four attempts
// before a step turn can reach the model. The final pass is still asked once.
TEST_F(PlanRun, DomainWithoutSupervisorFailsAfterFourAttempts) {
  auto out = run({{"nowhere", "do it"}});
  EXPECT_EQ(out.response.status, "failed");
  EXPECT_EQ(out.error,
            "Step 1 (nowhere) failed after 4 attempts: no rows returned by a query that expected to "
            "return at least one row");
  EXPECT_TRUE(model.requests(ModelCall::StepTurn).empty());
  EXPECT_EQ(model.requests(ModelCall::FinalSynthesis).size(), 1u);
  // The planner's error plan fails with the planner's own error.
  out = run({{"error", "model server answered HTTP 500"}});
  EXPECT_EQ(out.response.status, "failed");
  EXPECT_EQ(out.error, "model server answered HTTP 500");
}

// A step that fails every attempt does not stop the plan. The next step's message is shown, while
// status and error still report the first failure.
TEST_F(PlanRun, SpentTurnsAreRetriedFourTimesAndLaterStepsStillRun) {
  catalogue([](Catalogue& c) {
    c.supervisor({.domain = "chat"});
    c.supervisor({.domain = "helper"});
  });
  // Every chat step reply is prose; the helper answers at once.
  model.set_default(ModelCall::StepTurn, FakeReply::chat("Let me think about that."));
  model.set_default(ModelCall::StepSynthesis, "The helper explained the settings.");
  // Replaces the fixture's handler so that the reply can depend on the step: the helper's turn is
  // answered here, the rest goes to the script. The newline in the search text ends the task line,
  // so a longer task beginning with the same word would not match.
  h.answer_chat([model = model](const testing::Json& body) {
    if (testing::last_user_text(body).find("CURRENT_TASK: explain\n") != std::string::npos &&
        testing::classify_model_call(body) == ModelCall::StepTurn) {
      return FakeReply::chat(R"({"summary": "Open the settings."})");
    }
    return model.answer(body);
  });
  auto out = run({{"chat", "ponder"}, {"helper", "explain"}});
  EXPECT_EQ(out.response.status, "failed");
  EXPECT_EQ(out.error, "Step 1 (chat) failed after 4 attempts: Max iterations reached");
  // Four attempts of ten turns each. The helper's turn is not counted, because the handler answers
  // it before the script sees the request.
  EXPECT_EQ(model.requests(ModelCall::StepTurn).size(), 40u);
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"The helper explained the settings."}));
}

TEST_F(PlanRun, AModelErrorIsRetriedWithAFreshStart) {
  catalogue([](Catalogue& c) { c.supervisor({.domain = "helper"}); });
  model.push(ModelCall::StepTurn, FakeReply::json(R"({"error":"busy"})", 503));
  model.push(ModelCall::StepTurn, R"({"summary": "Open the settings."})");
  auto out = run({{"helper", "explain"}});
  EXPECT_EQ(out.response.status, "completed");
  EXPECT_EQ(model.requests(ModelCall::StepTurn).size(), 2u);
  // Without a synthesizer answer the summary is only cleaned.
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"Open the settings."}));
}

// Replies queue separately for each kind of call, so the nth step turn and the nth synthesis both
// belong to step n while every step takes one turn.
TEST_F(PlanRun, LaterStepsSeeTheStepLogStateAndContext) {
  catalogue([](Catalogue& c) { c.supervisor({.domain = "helper"}); });
  model.push(ModelCall::StepTurn, R"({"summary": "Bees dance [E1].", "evidence": ["Bees dance to share routes"]})");
  model.push(ModelCall::StepTurn, R"({"summary": "Wasps sting."})");
  model.push(ModelCall::StepTurn, R"({"summary": "All told."})");
  model.push(ModelCall::StepSynthesis, "Summary: Bees were found to dance.");
  model.push(ModelCall::StepSynthesis, "Wasps were found to sting.");
  model.push(ModelCall::StepSynthesis, "Everything was told.");
  auto out = run({{"helper", "one"}, {"helper", "two"}, {"helper", "three"}}, "q", "User likes bees.\n\n\n\n");
  auto prompts = step_prompts();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_NE(prompts[0].find("RELEVANT_CONTEXT:\n"), std::string::npos);
  EXPECT_NE(prompts[0].find("Previous Findings/Context:\nUser likes bees.\n\n\n\n"), std::string::npos);
  // The step log holds the cleaned synthesis and not the step's own summary: "Summary: Bees were
  // found to dance." becomes "Step 1: Bees were found to dance.". The third prompt is the first to
  // list two steps.
  EXPECT_NE(prompts[2].find("EXECUTION_HISTORY:\n\nStep 1: Bees were found to dance.\nStep 2: Wasps were found to "
                            "sting.\n\n═══"),
            std::string::npos);
  EXPECT_NE(prompts[1].find("Bees dance to share routes"), std::string::npos);  // E1 in the state
  auto synth = model.requests(ModelCall::StepSynthesis);
  ASSERT_EQ(synth.size(), 3u);
  // STEP_RESULT covers this step alone, with the members its reply left out filled in empty. The
  // evidence of step one is absent here, although step two saw it in its prompt.
  EXPECT_EQ(testing::last_user_text(synth[1]),
            "You are a professional assistant. Synthesize a 1-sentence summary of the task completion.\n\n"
            "USER INTENT: two\nSTEP_RESULT: {\"findings\":{},\"charts\":[],\"artifacts\":[],\"evidence\":[],"
            "\"summary\":\"Wasps sting.\",\"messages\":[]}\nSTYLE: detailed\n\nINSTRUCTION: Synthesize a professional, "
            "1-sentence summary based "
            "STRICTLY on the STEP_RESULT. Output ONLY text:");
  EXPECT_EQ(
      texts(out.response.messages),
      (std::vector<std::string>{"Bees were found to dance.", "Wasps were found to sting.", "Everything was told."}));
  EXPECT_EQ(out.response.status, "completed");
}

// bypass_synthesizer saves the synthesis call, not the check against the evidence. The reply
// brings no evidence, so the sentence with the figures is dropped and the plain one stays.
TEST_F(PlanRun, BypassKeepsTheGroundedSummaryAndHidesNothingElse) {
  catalogue([](Catalogue& c) { c.supervisor({.domain = "helper", .bypass_synthesizer = true}); });
  model.push(ModelCall::StepTurn,
             R"({"summary": "Settings live in the rail. Revenue was 12345678 dollars in the year 2024 overall."})");
  auto out = run({{"helper", "explain"}});
  EXPECT_TRUE(model.requests(ModelCall::StepSynthesis).empty());
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"Settings live in the rail."}));
}

// The reply cites [E7] but brings no evidence, so the step abstains. The second run shows that
// this covers the whole summary: "It rained." cites nothing and is still not shown.
TEST_F(PlanRun, UnbackedCitationsAbstainButStillReachTheSynthesizer) {
  catalogue([](Catalogue& c) { c.supervisor({.domain = "helper"}); });
  model.push(ModelCall::StepTurn, R"({"summary": "Revenue doubled [E7]."})");
  model.push(ModelCall::StepSynthesis, "There was not enough evidence to answer.");
  auto out = run({{"helper", "numbers"}});
  EXPECT_EQ(out.response.status, "completed");  // a stalled step does not fail the plan
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"There was not enough evidence to answer."}));

  // Without step synthesis the abstention itself is the answer.
  catalogue([](Catalogue& c) { c.supervisor({.domain = "quiet", .bypass_synthesizer = true}); });
  model.push(ModelCall::StepTurn, R"({"summary": "Revenue doubled [E7]. Costs fell [E8]. It rained."})");
  out = run({{"quiet", "numbers"}});
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"ABSTAIN | REASON: INSUFFICIENT_EVIDENCE"}));
}

// The supervisor's hide_evidence wins over the false in the reply, so the evidence is missing from
// the synthesis prompt as well as from the sources of the answer.
TEST_F(PlanRun, SynthesizerRowAndHiddenEvidence) {
  catalogue([](Catalogue& c) {
    c.synthesizer(std::nullopt, std::string("synth-model"));
    c.supervisor({.domain = "helper", .hide_evidence = true, .report_style = "delivery"});
  });
  model.push(ModelCall::StepTurn, R"({"summary": "Bees dance.", "evidence": ["Bees dance"], "hide_evidence": false})");
  model.push(ModelCall::StepSynthesis, "Bees dance.");
  auto out = run({{"helper", "explain"}});
  auto synth = model.requests(ModelCall::StepSynthesis);
  ASSERT_EQ(synth.size(), 1u);
  EXPECT_EQ(synth[0]["model"], "synth-model");
  EXPECT_EQ(synth[0]["messages"].size(), 1u);  // no preamble for empty instructions
  EXPECT_NE(testing::last_user_text(synth[0]).find("\"evidence\":[]"), std::string::npos);
  EXPECT_TRUE(out.response.sources.empty());
}

// The scripted replies are queued by kind of call and not by domain, so they must be pushed in the
// order of the steps.
TEST_F(PlanRun, TheSynthesizerRowServesEveryStepPassAndTheFinalPass) {
  catalogue([](Catalogue& c) {
    c.synthesizer(std::string("Row synthesizer."), std::string("synth-model"));
    c.supervisor({.domain = "helper"});
    c.supervisor({.domain = "other"});
  });
  model.push(ModelCall::StepTurn, R"({"summary": "Bees dance."})");
  model.push(ModelCall::StepTurn, R"({"summary": "Wasps sting."})");
  model.push(ModelCall::StepSynthesis, "Bees were found to dance.");
  model.push(ModelCall::StepSynthesis, "Wasps were found to sting.");
  model.push(ModelCall::FinalSynthesis, R"({"message": "Bees dance, wasps sting."})");
  auto out = run({{"helper", "one"}, {"other", "two"}});
  const auto passes = model.synthesis_requests();
  ASSERT_EQ(passes.size(), 3u);  // the step passes, then the final one
  for (const auto& pass : passes) {
    EXPECT_EQ(pass["model"], "synth-model");
    EXPECT_EQ(pass["messages"][0]["content"], "Row synthesizer.");
  }
  EXPECT_EQ(out.response.status, "completed");
}

// The one scripted step turn is the tool call, so the path must come from the tool's answer and
// not from the model's words. keep_sources false in the final reply must not cost the answer its
// file.
TEST_F(PlanRun, GeneratedFilesSkipStepSynthesisAndReachTheResult) {
  catalogue([](Catalogue& c) { c.supervisor({.domain = "office"}, {"document_writer"}); });
  tools.answer("document_writer", tools::ToolResult(R"({"artifacts":[{"path":"assets/exports/report_1.pdf"}]})"));
  model.push(ModelCall::StepTurn, R"({"tool": "document_writer", "input": {"format": "pdf", "content": "x"}})");
  model.push(ModelCall::FinalSynthesis, R"({"message": "Your report is ready.", "keep_sources": false})");
  auto out = run({{"office", "write"}});
  EXPECT_TRUE(model.requests(ModelCall::StepSynthesis).empty());
  EXPECT_EQ(out.response.artifacts, (std::vector<std::string>{"assets/exports/report_1.pdf"}));
  EXPECT_EQ(out.response.attachments, (std::vector<std::string>{"assets/exports/report_1.pdf"}));
  EXPECT_EQ(texts(out.response.messages), (std::vector<std::string>{"Your report is ready."}));
}

// The office step replies with a summary and no tool call, so the engine itself calls
// document_writer with the earlier findings. The error has no attempt count: a failed fallback
// ends the step at once.
TEST_F(PlanRun, AFailedFallbackDocumentFailsThePlanWithItsReason) {
  catalogue([](Catalogue& c) {
    c.supervisor({.domain = "helper"});
    c.supervisor({.domain = "office"}, {"document_writer"});
  });
  tools.answer("document_writer", tools::ToolRuntimeError::execution_failed("document_writer", "disk full"));
  model.push(ModelCall::StepTurn, R"({"summary": "Bees dance [E1].", "evidence": ["Bees dance to share routes"]})");
  model.push(ModelCall::StepSynthesis, "Bees were found to dance.");
  model.push(ModelCall::StepTurn, R"({"summary": "Here is the document."})");
  auto out = run({{"helper", "find"}, {"office", "write"}});
  EXPECT_EQ(out.response.status, "failed");
  EXPECT_EQ(out.error, "Step 2 (office) failed: Tool 'document_writer' failed: disk full");
  EXPECT_EQ(texts(out.response.messages),
            (std::vector<std::string>{"Bees were found to dance.", "ERROR: Tool 'document_writer' failed: disk full"}));
}

// Step one brings no evidence and its synthesis says just that the task was completed, which is
// nothing to report. The writer must then not be called at all, so no answer is scripted for it.
TEST_F(PlanRun, AFallbackWithNothingToWriteFailsThePlanAndSaysSo) {
  catalogue([](Catalogue& c) {
    c.supervisor({.domain = "helper"});
    c.supervisor({.domain = "office"}, {"document_writer"});
  });
  model.push(ModelCall::StepTurn, R"({"summary": "Looked everywhere."})");
  model.push(ModelCall::StepSynthesis, "The step completed the requested task.");
  model.push(ModelCall::StepTurn, R"({"summary": "Here is the document."})");
  auto out = run({{"helper", "find"}, {"office", "write"}});
  EXPECT_TRUE(tools.calls.empty());
  EXPECT_EQ(out.response.status, "failed");
  EXPECT_EQ(out.error, "Step 2 (office) failed: " + std::string(kNoReportContent));
  EXPECT_TRUE(out.files.empty());
  EXPECT_TRUE(out.response.artifacts.empty());
}

}  // namespace
}  // namespace kestrune::engine
