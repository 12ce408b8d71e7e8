// What a real local model is sent, read from the request log of the fake
// model server: whole queries through process_user_query over a fresh
// database file, with synthesizers that answer as a small model does (they
// echo what they were given), so an answer lost on the way shows in the
// final text.
#include "engine/engine_test_support.h"
#include "engine/master_plan.h"
#include "engine/step_runner.h"
#include "engine/structured_result.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace kestrune::engine {
namespace {

using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::Json;
using testing::ModelCall;
using testing::ScriptedModel;
using testing::ScriptedTools;

// A router reply that sends the query on to the planner.
constexpr const char* kMultiStep =
    R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Several steps."})";
// A router reply that names the domain itself, for a one-step plan made without the planner.
constexpr const char* kSingleOffice =
    R"({"route":"single_domain","domain":"office","personality_mode":"operator","reason":"One domain."})";
// What the step synthesizer says when its input holds no answer.
constexpr const char* kEmptySentence = "The step completed the requested task.";

// The JSON that follows `label` in a prompt, up to `end`.
Json json_after(const std::string& prompt, const std::string& label, const std::string& end) {
  // A missing label gives a null value and broken JSON a discarded one. Neither is an object, so
  // one is_object() test in echo covers both.
  const size_t at = prompt.find(label);
  if (at == std::string::npos) return Json();
  const size_t from = at + label.size();
  // Without the end marker the rest of the prompt is taken, which parses only if nothing follows
  // the JSON.
  const size_t to = prompt.find(end, from);
  return Json::parse(prompt.substr(from, to == std::string::npos ? std::string::npos : to - from), nullptr, false);
}

// The step synthesizer repeats the step's summary when it is given one; the
// final synthesizer repeats the messages of the response it is given.
std::optional<FakeReply> echo(const Json& body) {
  // The two kinds of synthesis are told apart by the request, and each looks in the last user
  // message for the JSON it was given. An answer that was lost earlier therefore cannot reappear
  // here by way of a fixed reply.
  const std::string prompt = testing::last_user_text(body);
  switch (testing::classify_model_call(body)) {
    case ModelCall::StepSynthesis: {
      const Json step = json_after(prompt, "STEP_RESULT: ", "\nSTYLE: ");
      if (step.is_object() && step.contains("summary") && step["summary"].is_string()) {
        return FakeReply::chat(step["summary"].get<std::string>());
      }
      // Reached when the step result is unreadable or has no text summary, so this sentence in a
      // final answer shows that the summary did not reach the synthesizer.
      return FakeReply::chat(kEmptySentence);
    }
    case ModelCall::FinalSynthesis: {
      const Json current = json_after(prompt, "CURRENT_RESPONSE: ", "\n\nARCHITECTURE V3.6");
      std::string words;
      if (current.is_object() && current.contains("messages")) {
        // Messages are joined with line breaks, so that several of them come back as one text.
        for (const auto& m : current["messages"]) words += (words.empty() ? "" : "\n") + m.value("message", "");
      }
      return FakeReply::chat(Json{{"message", words}, {"keep_sources", false}, {"keep_attachments", true}}.dump());
    }
    default:
      // Other calls have no echo, and the caller then uses the scripted reply.
      return std::nullopt;
  }
}

std::vector<std::string> exported_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code keeps a missing directory from throwing: the iterator starts at its end and the
  // list is empty, which is what the rows that expect no file need.
  for (const auto& e : std::filesystem::directory_iterator(dir / "assets" / "exports", ec)) {
    names.push_back(e.path().filename());
  }
  return names;
}

// What a row's script and check can reach. It refers to objects made anew for each row, so it must
// not outlive the loop body. It is also declared after them and destroyed before them, which ends
// cwd while the harness's directory still exists.
struct World {
  EngineHarness& h;
  ScriptedModel& model;
  ScriptedTools& tools;
  std::optional<testing::ScopedCwd> cwd = std::nullopt;  // for rows that write real files
};

// One query from start to end. The script runs once the catalogue is filled and before the query
// is asked, so it can queue replies, change settings or replace the tool runner. The check runs
// after the answer has been read.
struct Case {
  const char* note;
  std::string query;
  std::optional<std::string> router;  // none: the query routes without the router model
  std::function<void(World&)> script;
  std::string run_status;
  // Left empty, the messages are not compared and the row relies on its check.
  std::vector<std::string> answer;  // the messages of the stored answer
  std::function<void(World&)> check = nullptr;
};

// Each row queues the model's replies, asks one query and compares the run status, the final
// messages and, where it matters, the requests themselves. Synthesis replies are not scripted,
// since echo supplies them; a row scripts only the planner and the step turns.
TEST(RequestLogRoad, WhatTheModelIsSentCarriesWhatItNeeds) {
  const std::string no_content(kNoReportContent);
  const std::vector<Case> cases{
      {"a fresh database gives the planner the registry and the protocol",
       "compare bees and ants",
       kMultiStep,
       [](World& w) {
         w.model.push(ModelCall::Planner, R"([{"domain": "chat", "task": "compare bees and ants"}])");
         w.model.push(ModelCall::StepTurn, R"({"summary": "Bees dance; ants march."})");
       },
       "completed",
       {"Bees dance; ants march."},
       [](World& w) {
         const auto planner = w.model.requests(ModelCall::Planner);
         ASSERT_EQ(planner.size(), 1u);
         const std::string system = testing::system_text(planner[0]);
         const std::string_view defaults = kDefaultPlannerInstructions;
         // The default instructions end with the placeholder, so cutting off its length leaves the
         // part that must reach the model unchanged. The table and protocol follow in its place.
         EXPECT_TRUE(system.starts_with(defaults.substr(0, defaults.size() - kRegistryPlaceholder.size()))) << system;
         EXPECT_NE(system.find("Domain | Purpose | Equipped Tools\n-------|---------|----------------\n"),
                   std::string::npos);
         EXPECT_NE(system.find("web | Web research | [web_search]\n"), std::string::npos) << system;
         EXPECT_NE(system.find("office | Documents | [document_writer]\n"), std::string::npos) << system;
         EXPECT_NE(system.find("═══ COORDINATION PROTOCOL ═══"), std::string::npos);
         EXPECT_NE(system.find(std::string(coordination_protocol())), std::string::npos);
         // The placeholder itself must be gone, or the planner would read it as part of its
         // instructions.
         EXPECT_EQ(system.find(kRegistryPlaceholder), std::string::npos);
       }},
      {"blank stored instructions are no instructions",
       "compare bees and ants",
       kMultiStep,
       [](World& w) {
         // Spaces, a line break and a tab: the setting exists but holds nothing. The protocol in
         // the request shows that the default instructions took its place.
         w.h.setting("master_planner_instructions", "  \n\t ");
         w.model.push(ModelCall::Planner, R"([["chat", "compare"]])");
         w.model.push(ModelCall::StepTurn, R"({"summary": "Bees dance; ants march."})");
       },
       "completed",
       {"Bees dance; ants march."},
       [](World& w) {
         const auto planner = w.model.requests(ModelCall::Planner);
         ASSERT_EQ(planner.size(), 1u);
         EXPECT_NE(testing::system_text(planner[0]).find("═══ COORDINATION PROTOCOL ═══"), std::string::npos);
       }},
      {"stored instructions without the placeholder are sent as they stand",
       "compare bees and ants",
       kMultiStep,
       [](World& w) {
         w.h.setting("master_planner_instructions", "Plan it my way.");
         // With these instructions the request is no longer recognised as a planner call, so the
         // plan has to be queued under Other. The check depends on the same thing when it expects
         // no Planner requests.
         w.model.push(ModelCall::Other, R"([["chat", "compare"]])");
         w.model.push(ModelCall::StepTurn, R"({"summary": "Bees dance; ants march."})");
       },
       "completed",
       {"Bees dance; ants march."},
       [](World& w) {
         EXPECT_TRUE(w.model.requests(ModelCall::Planner).empty());
         const auto other = w.model.requests(ModelCall::Other);
         ASSERT_EQ(other.size(), 1u);
         EXPECT_EQ(testing::system_text(other[0]), "Plan it my way.");
         EXPECT_EQ(testing::last_user_text(other[0]), "compare bees and ants");
       }},
      {"the step synthesizer is given the step's answer, which reaches the final answer",
       "Ask the recipe agent: how do I make pancakes?",
       kMultiStep,
       [](World& w) {
         w.model.push(ModelCall::Planner, R"([["chat", "Ask the recipe agent: how do I make pancakes?"]])");
         w.model.push(ModelCall::StepTurn, R"({"summary": "pancakes: flour, milk, eggs"})");
       },
       "completed",
       {"pancakes: flour, milk, eggs"},
       [](World& w) {
         const auto synth = w.model.requests(ModelCall::StepSynthesis);
         ASSERT_EQ(synth.size(), 1u);
         // The summary has to be inside the step result itself. With evidence and messages both
         // empty, it is the only place where the synthesizer can find the answer.
         EXPECT_NE(testing::last_user_text(synth[0]).find(
                       R"("evidence":[],"summary":"pancakes: flour, milk, eggs","messages":[]})"),
                   std::string::npos)
             << testing::last_user_text(synth[0]);
       }},
      {"a document asked for by its file name, with nothing found, writes no file",
       "Summary: report_20261226_101500.pdf",
       std::nullopt,
       [](World& w) {
         // The run works inside the harness's own directory, so a file written under
         // assets/exports would be found by exported_files.
         w.cwd.emplace(w.h.dir().path());
         // The loop has already installed the scripted tools; the script runs later, so this
         // setting stands.
         w.h.options().tool_runner = nullptr;  // the real document writer
         // A default and not a queued reply, because the planner is asked twice. The query
         // contains "report" and "pdf", so the one-step plan is refused both times and replaced by
         // research followed by office. That is why step 2 is the one that fails.
         w.model.set_default(ModelCall::Planner, R"([["office", "write the pdf"]])");
         w.model.set_default(ModelCall::StepTurn, R"({"status": "completed", "summary": "Task completed."})");
       },
       "failed",
       {no_content, "Step 2 (office) failed: " + no_content},
       [](World& w) {
         EXPECT_TRUE(exported_files(w.h.dir().path()).empty());
         EXPECT_EQ(w.h.runs().at(0).error_message, "Step 2 (office) failed: " + std::string(kNoReportContent));
       }},
      {"a one-step document plan whose first reply is unreadable writes no blank page",
       "put my notes into a document",
       kSingleOffice,
       [](World& w) {
         // A lone surrogate is not valid in a JSON string, so this turn cannot be read and a
         // second one is needed. That one claims an attached document although no tool was called,
         // and the run has to fail instead of believing it.
         w.model.push(ModelCall::StepTurn, R"({"summary": "\ud800"})");
         w.model.push(ModelCall::StepTurn, R"({"status": "completed", "summary": "The document is attached."})");
       },
       "failed",
       {no_content, "Step 1 (office) failed: " + no_content},
       [](World& w) {
         EXPECT_TRUE(w.tools.calls.empty());
         EXPECT_EQ(w.h.runs().at(0).error_message, "Step 1 (office) failed: " + std::string(kNoReportContent));
       }},
      {"the fallback still writes what a research step found",
       "owls, then a document",
       kMultiStep,
       [](World& w) {
         // The plan already has research before writing, so it is followed as it stands.
         w.model.push(ModelCall::Planner, R"([["web", "find owl facts"], ["office", "write it up"]])");
         w.tools.answer("web_search", tools::ToolResult("Owls hunt at night."));
         w.tools.answer("document_writer", tools::ToolResult(R"({"artifacts":[{"path":"assets/exports/r.pdf"}]})"));
         w.model.push(ModelCall::StepTurn, R"({"tool": "web_search", "input": {"query": "owls"}})");
         w.model.push(ModelCall::StepTurn,
                      R"({"summary": "Owls hunt at night [E1].", "evidence": ["Owls hunt at night"]})");
         // The office step ends without calling its tool. The writer call expected below is
         // therefore made by the engine, not requested by the model.
         w.model.push(ModelCall::StepTurn, R"({"summary": "The report is written."})");
       },
       "completed",
       {},
       [](World& w) {
         // The search comes first and the writer second. The writer's content must hold the
         // finding of the first step, which shows that it was passed between steps.
         ASSERT_EQ(w.tools.calls.size(), 2u);
         EXPECT_EQ(w.tools.calls[1].tool, "document_writer");
         EXPECT_NE(w.tools.calls[1].input["content"].get<std::string>().find("Owls hunt at night"), std::string::npos);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Everything is rebuilt for each row, so runs, settings and recorded requests cannot leak into
    // the next one.
    EngineHarness h;
    ScriptedModel model;
    ScriptedTools tools;
    World w{h, model, tools};
    if (c.router) h.answer_router(FakeReply::chat(*c.router));
    // The model is captured by copy, yet replies are queued later through w.model and requests are
    // read back from it. This works only because copies of ScriptedModel share their queue and
    // log.
    h.answer_chat([model](const Json& body) {
      FakeReply scripted = model.answer(body);  // recorded in the model's log either way
      // The echo wins over a scripted reply, so a reply queued for a synthesis call would have no
      // effect.
      if (auto echoed = echo(body)) return *echoed;
      return scripted;
    });
    h.options().tool_runner = tools.runner();
    // The four domains that the plans refer to. Their descriptions and tools are also the text
    // that the registry rows are checked against.
    h.db().call([&](db::Connection& conn) {
      Catalogue cat(conn);
      cat.supervisor({.domain = "web", .description = "Web research", .instructions = "You browse."}, {"web_search"});
      cat.supervisor({.domain = "stealth", .description = "Quiet research"}, {"web_search"});
      cat.supervisor({.domain = "chat", .description = "Conversation", .instructions = "You talk."});
      cat.supervisor({.domain = "office", .description = "Documents"}, {"document_writer"});
    });
    c.script(w);

    const int64_t conv = h.conversation();
    // The user's message is stored before the query is asked, so the run finds it in the
    // conversation.
    h.message(conv, "user", c.query);
    const std::string out = h.ask(conv, c.query);
    const auto runs = h.runs();
    // A failed assertion here leaves the whole test, so later rows do not run. Inside a row's
    // check it would leave only that function.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, c.run_status);
    auto answer = deserialize_structured_response(out);
    ASSERT_TRUE(answer) << out;
    if (!c.answer.empty()) {
      std::vector<std::string> words;
      for (const auto& m : answer->messages) words.push_back(m.message);
      EXPECT_EQ(words, c.answer) << out;
    }
    if (c.check) c.check(w);
  }
}

}  // namespace
}  // namespace kestrune::engine
