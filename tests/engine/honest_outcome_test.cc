// Every road of a run ends, and ends saying what happened: whole queries
// through process_user_query over a real database file and the fake model
// server, one row per way a run can go wrong (or right), with the run row,
// its error message and the stored answer checked together.
#include "engine/direct_reply.h"
#include "engine/engine_test_support.h"
#include "engine/plan_executor.h"
#include "engine/step_runner.h"
#include "engine/structured_result.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace kestrune::engine {
namespace {

using testing::Catalogue;
using testing::EngineHarness;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;
using testing::ScriptedTools;
using namespace std::chrono_literals;

constexpr const char* kDirect =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})";
constexpr const char* kMultiStep =
    R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Several steps."})";
constexpr const char* kPlanner = "Plan the work.\n(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)";
constexpr const char* kHttp500 = "model server answered HTTP 500: nothing scripted";

std::string single_domain(const std::string& domain) {
  return R"({"route":"single_domain","domain":")" + domain +
         R"(","personality_mode":"operator","reason":"One domain."})";
}

struct World {
  EngineHarness& h;
  ScriptedModel& model;
  ScriptedTools& tools;
  std::optional<testing::ScopedCwd> cwd = std::nullopt;  // for rows that write real files
};

std::vector<std::string> exported_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir / "assets" / "exports", ec)) {
    names.push_back(e.path().filename());
  }
  return names;
}

struct Case {
  const char* note;
  std::string router;  // the routing decision
  std::function<void(World&)> script;
  std::string run_status;
  std::optional<std::string> run_error;
  std::vector<std::string> messages;  // of the stored answer
  std::function<void(World&)> check = nullptr;
};

std::vector<std::string> texts(const std::vector<MessagePart>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.message);
  return out;
}

void direct_reply(World& w, const std::string& content) { w.model.set_default(ModelCall::Other, content); }

TEST(HonestOutcome, EveryRoadEndsWithTheStatusAndTheReasonOfWhatHappened) {
  const std::string unusable(kUnusableReplyMessage);
  const std::vector<Case> cases{
      // Direct chat.
      {"model server error", kDirect, [](World&) {}, "failed", kHttp500, {std::string("Chat error: ") + kHttp500}},
      {"model server refused",
       kDirect,
       [](World& w) { w.h.server().stop(); },
       "failed",
       std::nullopt,
       {},
       [](World& w) {
         const auto run = w.h.runs().at(0);
         ASSERT_TRUE(run.error_message);
         EXPECT_TRUE(run.error_message->starts_with("model server not reachable at ")) << *run.error_message;
       }},
      {"tool call instead of an answer",
       kDirect,
       [](World& w) { direct_reply(w, R"({"observation":"","intent":"look","tool":"web_search","input":{}})"); },
       "failed",
       std::string(kToolCallAnswerMessage),
       {std::string(kToolCallAnswerMessage)}},
      {"unreadable JSON", kDirect, [](World& w) { direct_reply(w, "{not json}"); }, "failed",
       std::string(kUnreadableAnswerMessage), {std::string(kUnreadableAnswerMessage)}},
      {"cut mid-string", kDirect, [](World& w) { direct_reply(w, R"({"summary": "The capital of France is)"); },
       "failed", std::string(kUnreadableAnswerMessage), {std::string(kUnreadableAnswerMessage)}},
      {"empty", kDirect, [](World& w) { direct_reply(w, "  \n"); }, "failed", std::string(kEmptyAnswerMessage),
       {std::string(kEmptyAnswerMessage)}},
      {"null", kDirect, [](World& w) { direct_reply(w, "null"); }, "failed", std::string(kEmptyAnswerMessage),
       {std::string(kEmptyAnswerMessage)}},
      {"an object with nothing to say", kDirect, [](World& w) { direct_reply(w, R"({"status":"completed"})"); },
       "failed", std::string(kEmptyAnswerMessage), {std::string(kEmptyAnswerMessage)}},
      {"prose", kDirect, [](World& w) { direct_reply(w, "Paris is the capital."); }, "completed", std::nullopt,
       {"Paris is the capital."}},
      {"prose with braces", kDirect, [](World& w) { direct_reply(w, "Write {name} where the name goes."); },
       "completed", std::nullopt, {"Write {name} where the name goes."}},
      {"structured answer", kDirect, [](World& w) { direct_reply(w, R"({"summary":"Paris is the capital."})"); },
       "completed", std::nullopt, {"Paris is the capital."}},
      {"status error", kDirect,
       [](World& w) { direct_reply(w, R"({"status":"error","summary":"The lookup broke."})"); }, "failed",
       "The lookup broke.", {"The lookup broke."}},
      {"failed with an error member", kDirect,
       [](World& w) {
         direct_reply(w, R"({"status":"failed","summary":"Could not write the file.","error":"disk full"})");
       },
       "failed", "disk full", {"Could not write the file.", "disk full"}},
      {"failed without a summary", kDirect,
       [](World& w) { direct_reply(w, R"({"status":"failed","error":"disk full"})"); }, "failed", "disk full",
       {"disk full"}},
      {"model never answers",
       kDirect,
       [](World& w) {
         w.h.setting("model_timeout_ms", "300");
         FakeReply hang;
         hang.hang = true;
         w.model.set_default(ModelCall::Other, hang);
       },
       "failed",
       "The model did not answer within 300 ms (the model time-out of the settings).",
       {"Chat error: The model did not answer within 300 ms (the model time-out of the settings)."}},

      // Planned roads.
      {"planner fails on a plain query", kMultiStep, [](World&) {}, "failed", kHttp500, {kHttp500}},
      {"every attempt spends its turns",
       single_domain("chat"),
       [](World& w) { w.model.set_default(ModelCall::StepTurn, "Working on it."); },
       "failed",
       "Step 1 (chat) failed after 4 attempts: Max iterations reached",
       {"Step 1 (chat) failed after 4 attempts: Max iterations reached"}},
      {"a step replies null", single_domain("chat"), [](World& w) { w.model.set_default(ModelCall::StepTurn, "null"); },
       "failed", "Step 1 (chat) failed after 4 attempts: " + unusable + ": null",
       {"Step 1 (chat) failed after 4 attempts: " + unusable + ": null"},
       [](World& w) { EXPECT_EQ(w.model.requests(ModelCall::StepTurn).size(), 4u); }},
      {"a step replies with a bare array", single_domain("chat"),
       [](World& w) { w.model.set_default(ModelCall::StepTurn, "[1,2,3]"); }, "failed",
       "Step 1 (chat) failed after 4 attempts: " + unusable + ": [1,2,3]",
       {"Step 1 (chat) failed after 4 attempts: " + unusable + ": [1,2,3]"}},
      {"a step asks only for an unknown tool", single_domain("web"),
       [](World& w) { w.model.set_default(ModelCall::StepTurn, R"({"tool":"teleport","input":{}})"); }, "failed",
       "Step 1 (web) failed after 4 attempts: REJECTED | REASON: Tool 'teleport' not in capability set. "
       "Available: [web_search]",
       {"Step 1 (web) failed after 4 attempts: REJECTED | REASON: Tool 'teleport' not in capability set. "
        "Available: [web_search]"}},
      {"a retry that works still completes",
       single_domain("chat"),
       [](World& w) {
         w.model.push(ModelCall::StepTurn, "null");
         w.model.push(ModelCall::StepTurn, R"({"summary": "Bees dance."})");
         w.model.set_default(ModelCall::StepSynthesis, "Bees dance to share routes.");
         w.model.push(ModelCall::FinalSynthesis, R"({"message": "Bees dance to share routes."})");
       },
       "completed",
       std::nullopt,
       {"Bees dance to share routes."}},
      {"no step produced anything",
       single_domain("chat"),
       [](World& w) {
         w.model.set_default(ModelCall::StepTurn, R"({"summary": "Done."})");
         w.model.set_default(ModelCall::StepSynthesis, "Done.");
       },
       "failed",
       std::string(kNothingProducedMessage),
       {std::string(kNothingProducedMessage)}},
      {"the document writer is given 58 MB of text",
       single_domain("office"),
       [](World& w) {
         w.cwd.emplace(w.h.dir().path());
         w.h.options().tool_runner = nullptr;  // the real tool runtime and its time-out setting
         w.h.setting("tool_timeout_ms", "300");
         const std::string line = "Owls hunt at night and sleep by day; their hearing finds prey under snow.\n";
         std::string text;
         text.reserve(58'000'000 + line.size());
         while (text.size() < 58'000'000) text += line;
         testing::Json call{{"tool", "document_writer"}, {"input", {{"format", "pdf"}, {"content", std::move(text)}}}};
         w.model.push(ModelCall::StepTurn, call.dump());
         w.model.push(ModelCall::StepTurn, R"({"summary": "The report is attached."})");
       },
       "failed",
       "Step 1 (office) failed: Tool 'document_writer' timed out after 300 ms.",
       {"ERROR: Tool 'document_writer' timed out after 300 ms.",
        "Step 1 (office) failed: Tool 'document_writer' timed out after 300 ms."},
       [](World& w) {
         // Neither the report nor a fallback stands in for the file that was not written.
         EXPECT_TRUE(exported_files(w.h.dir().path()).empty());
       }},
      {"office fallback writes the findings for a reader",
       kMultiStep,
       [](World& w) {
         w.model.push(ModelCall::Planner, R"([["web", "find owl facts"], ["office", "write it up"]])");
         w.tools.answer("web_search", tools::ToolResult("Owls hunt at night."));
         w.tools.answer("document_writer", tools::ToolResult(
                                               R"({"status":"success","artifacts":[{"path":"assets/exports/r.pdf","kind":"pdf"}]})"));
         w.model.push(ModelCall::StepTurn, R"({"tool": "web_search", "input": {"query": "owls"}})");
         w.model.push(ModelCall::StepTurn,
                      R"({"summary": "Owls hunt at night [E1].", "evidence": [{"title": "Owl facts", "snippet": "Owls hunt at night", "url": "https://owls.example"}]})");
         w.model.push(ModelCall::StepSynthesis, "Owls were found to hunt at night.");
         w.model.push(ModelCall::StepTurn, R"({"summary": "The report is written."})");
         w.model.push(ModelCall::FinalSynthesis, R"({"message": "Your owl report is ready."})");
       },
       "completed",
       std::nullopt,
       {"Your owl report is ready."},
       [](World& w) {
         ASSERT_EQ(w.tools.calls.size(), 2u);
         ASSERT_EQ(w.tools.calls[1].tool, "document_writer");
         const auto& input = w.tools.calls[1].input;
         EXPECT_EQ(input["format"], "pdf");
         const std::string content = input["content"].dump();
         EXPECT_NE(content.find("Owls were found to hunt at night."), std::string::npos) << content;
         EXPECT_NE(content.find("Owl facts"), std::string::npos) << content;
         EXPECT_NE(content.find("Owls hunt at night"), std::string::npos) << content;
         EXPECT_NE(content.find("https://owls.example"), std::string::npos) << content;
         for (const char* internal : {"STRUCTURED_STATE", "═══", "DERIVED_INSIGHTS", "[ID: ", "[E1]", "Step 1:"}) {
           EXPECT_EQ(content.find(internal), std::string::npos) << internal << " in " << content;
         }
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EngineHarness h;
    ScriptedModel model;
    ScriptedTools tools;
    World w{h, model, tools};
    h.answer_router(FakeReply::chat(c.router));
    h.answer_chat([model](const testing::Json& body) { return model.answer(body); });
    h.options().tool_runner = tools.runner();
    h.setting("master_planner_instructions", kPlanner);
    h.db().call([&](db::Connection& conn) {
      Catalogue cat(conn);
      cat.supervisor({.domain = "web", .description = "Web research", .instructions = "You browse."},
                     {"web_search"});
      cat.supervisor({.domain = "chat", .description = "Conversation", .instructions = "You talk."});
      cat.supervisor({.domain = "office", .description = "Documents"}, {"document_writer"});
    });
    c.script(w);

    const int64_t conv = h.conversation();
    h.message(conv, "user", "tell me something");
    const auto started = std::chrono::steady_clock::now();
    const std::string out = h.ask(conv, "tell me something");
    // A guard against a run that never ends, not a timing: the 58 MB case passes
    // through several parsers and takes tens of seconds on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);

    const auto runs = h.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, c.run_status);
    if (c.run_error || c.run_status == "completed") {
      EXPECT_EQ(runs[0].error_message, c.run_error);
    }
    EXPECT_EQ(runs[0].final_response, out);
    EXPECT_TRUE(runs[0].finished_at.has_value());
    auto answer = deserialize_structured_response(out);
    ASSERT_TRUE(answer) << out;
    // The stored answer tells the same story as the run row.
    EXPECT_EQ(answer->status == "failed" || answer->status == "error", c.run_status == "failed") << out;
    if (!c.messages.empty()) {
      EXPECT_EQ(texts(answer->messages), c.messages) << out;
    }
    if (c.check) c.check(w);
  }
}

}  // namespace
}  // namespace kestrune::engine
