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
// What a call gets when the script has no reply for it. Rows with an empty script rely on this to
// play a failing model server.
constexpr const char* kHttp500 = "model server answered HTTP 500: nothing scripted";

// The domain is put into the JSON without escaping, so pass plain names such as "chat" that need
// none.
std::string single_domain(const std::string& domain) {
  return R"({"route":"single_domain","domain":")" + domain +
         R"(","personality_mode":"operator","reason":"One domain."})";
}

// Hands the scripts and checks of a row access to the objects of its loop turn. It holds
// references, so it must not outlive them; cwd stays empty unless a row fills it.
struct World {
  EngineHarness& h;
  ScriptedModel& model;
  ScriptedTools& tools;
  std::optional<testing::ScopedCwd> cwd = std::nullopt;  // for rows that write real files
};

// With the error_code form of the iterator a missing directory gives an empty list instead of an
// exception, so a run that wrote nothing reads as no files.
std::vector<std::string> exported_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir / "assets" / "exports", ec)) {
    names.push_back(e.path().filename());
  }
  return names;
}

// One row of the table. The rows name the members they set, in the order declared here, and
// omitted ones keep their defaults. An absent run_error means "must be empty" for a completed run
// but "not compared" for a failed one, and an empty messages list is not compared at all.
struct Case {
  const char* note;
  std::string router;  // the routing decision
  std::function<void(World&)> script;
  std::string run_status;
  std::optional<std::string> run_error = std::nullopt;
  std::vector<std::string> messages = {};  // of the stored answer; none: not checked
  std::function<void(World&)> check = nullptr;
};

std::vector<std::string> texts(const std::vector<MessagePart>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.message);
  return out;
}

// The script files direct-chat requests under Other. As a default the reply serves every such call
// of the row.
void direct_reply(World& w, const std::string& content) { w.model.set_default(ModelCall::Other, content); }

// Each row sets up one way for a run to go, and the loop at the end puts the same query through
// all of them. The rows hold what differs; checks that must hold for every run belong in the loop.
TEST(HonestOutcome, EveryRoadEndsWithTheStatusAndTheReasonOfWhatHappened) {
  const std::string unusable(kUnusableReplyMessage);
  const std::vector<Case> cases{
      // Direct chat.
      {.note = "model server error",
       .router = kDirect,
       .script = [](World&) {},
       .run_status = "failed",
       .run_error = kHttp500,
       .messages = {std::string("Chat error: ") + kHttp500}},
      {.note = "model server refused",
       .router = kDirect,
       .script = [](World& w) { w.h.server().stop(); },
       .run_status = "failed",
       .check =
           [](World& w) {
             // The message continues after this prefix, so the row leaves run_error unset and
             // compares the beginning here. ASSERT_TRUE leaves the lambda before an empty optional
             // could be dereferenced.
             const auto run = w.h.runs().at(0);
             ASSERT_TRUE(run.error_message);
             EXPECT_TRUE(run.error_message->starts_with("model server not reachable at ")) << *run.error_message;
           }},
      {.note = "tool call instead of an answer",
       .router = kDirect,
       .script =
           [](World& w) { direct_reply(w, R"({"observation":"","intent":"look","tool":"web_search","input":{}})"); },
       .run_status = "failed",
       .run_error = std::string(kToolCallAnswerMessage),
       .messages = {std::string(kToolCallAnswerMessage)}},
      {.note = "unreadable JSON",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, "{not json}"); },
       .run_status = "failed",
       .run_error = std::string(kUnreadableAnswerMessage),
       .messages = {std::string(kUnreadableAnswerMessage)}},
      {.note = "cut mid-string",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, R"({"summary": "The capital of France is)"); },
       .run_status = "failed",
       .run_error = std::string(kUnreadableAnswerMessage),
       .messages = {std::string(kUnreadableAnswerMessage)}},
      {.note = "empty",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, "  \n"); },
       .run_status = "failed",
       .run_error = std::string(kEmptyAnswerMessage),
       .messages = {std::string(kEmptyAnswerMessage)}},
      {.note = "null",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, "null"); },
       .run_status = "failed",
       .run_error = std::string(kEmptyAnswerMessage),
       .messages = {std::string(kEmptyAnswerMessage)}},
      {.note = "an object with nothing to say",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, R"({"status":"completed"})"); },
       .run_status = "failed",
       .run_error = std::string(kEmptyAnswerMessage),
       .messages = {std::string(kEmptyAnswerMessage)}},
      {.note = "prose",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, "Paris is the capital."); },
       .run_status = "completed",
       .messages = {"Paris is the capital."}},
      {.note = "prose with braces",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, "Write {name} where the name goes."); },
       .run_status = "completed",
       .messages = {"Write {name} where the name goes."}},
      {.note = "structured answer",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, R"({"summary":"Paris is the capital."})"); },
       .run_status = "completed",
       .messages = {"Paris is the capital."}},
      {.note = "status error",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, R"({"status":"error","summary":"The lookup broke."})"); },
       .run_status = "failed",
       .run_error = "The lookup broke.",
       .messages = {"The lookup broke."}},
      {.note = "failed with an error member",
       .router = kDirect,
       .script =
           [](World& w) {
             // With both members present the error becomes the reason of the run, while the answer
             // shows the summary first and the error after it.
             direct_reply(w, R"({"status":"failed","summary":"Could not write the file.","error":"disk full"})");
           },
       .run_status = "failed",
       .run_error = "disk full",
       .messages = {"Could not write the file.", "disk full"}},
      {.note = "failed without a summary",
       .router = kDirect,
       .script = [](World& w) { direct_reply(w, R"({"status":"failed","error":"disk full"})"); },
       .run_status = "failed",
       .run_error = "disk full",
       .messages = {"disk full"}},
      {.note = "model never answers",
       .router = kDirect,
       .script =
           [](World& w) {
             // A short limit lets the hanging reply end quickly. The expected texts quote the same
             // 300 ms, so the three must change together.
             w.h.setting("model_timeout_ms", "300");
             FakeReply hang;
             hang.hang = true;
             w.model.set_default(ModelCall::Other, hang);
           },
       .run_status = "failed",
       .run_error = "The model did not answer within 300 ms (the model time-out of the settings).",
       .messages = {"Chat error: The model did not answer within 300 ms (the model time-out of the settings)."}},

      // Planned roads.
      {.note = "planner fails on a plain query",
       .router = kMultiStep,
       .script = [](World&) {},
       .run_status = "failed",
       .run_error = kHttp500,
       .messages = {kHttp500}},
      {.note = "every attempt spends its turns",
       .router = single_domain("chat"),
       .script = [](World& w) { w.model.set_default(ModelCall::StepTurn, "Working on it."); },
       .run_status = "failed",
       .run_error = "Step 1 (chat) failed after 4 attempts: Max iterations reached",
       .messages = {"Step 1 (chat) failed after 4 attempts: Max iterations reached"}},
      {.note = "a step replies null",
       .router = single_domain("chat"),
       .script = [](World& w) { w.model.set_default(ModelCall::StepTurn, "null"); },
       .run_status = "failed",
       .run_error = "Step 1 (chat) failed after 4 attempts: " + unusable + ": null",
       .messages = {"Step 1 (chat) failed after 4 attempts: " + unusable + ": null"},
       .check = [](World& w) { EXPECT_EQ(w.model.requests(ModelCall::StepTurn).size(), 4u); }},
      {.note = "a step replies with a bare array",
       .router = single_domain("chat"),
       .script = [](World& w) { w.model.set_default(ModelCall::StepTurn, "[1,2,3]"); },
       .run_status = "failed",
       .run_error = "Step 1 (chat) failed after 4 attempts: " + unusable + ": [1,2,3]",
       .messages = {"Step 1 (chat) failed after 4 attempts: " + unusable + ": [1,2,3]"}},
      {.note = "a step asks only for an unknown tool",
       .router = single_domain("web"),
       .script = [](World& w) { w.model.set_default(ModelCall::StepTurn, R"({"tool":"teleport","input":{}})"); },
       .run_status = "failed",
       .run_error = "Step 1 (web) failed after 4 attempts: REJECTED | REASON: Tool 'teleport' not in capability set. "
                    "Available: [web_search]",
       .messages = {"Step 1 (web) failed after 4 attempts: REJECTED | REASON: Tool 'teleport' not in capability set. "
                    "Available: [web_search]"}},
      {.note = "a retry that works still completes",
       .router = single_domain("chat"),
       .script =
           [](World& w) {
             // The null spends the first of the four attempts and the second gets a real summary.
             // Nothing of the failed attempt may remain in the status, the error or the messages.
             w.model.push(ModelCall::StepTurn, "null");
             w.model.push(ModelCall::StepTurn, R"({"summary": "Bees dance."})");
             w.model.set_default(ModelCall::StepSynthesis, "Bees dance to share routes.");
             w.model.push(ModelCall::FinalSynthesis, R"({"message": "Bees dance to share routes."})");
           },
       .run_status = "completed",
       .messages = {"Bees dance to share routes."}},
      {.note = "no step produced anything",
       .router = single_domain("chat"),
       .script =
           [](World& w) {
             // The step itself works and has a summary, but "Done." is filler both from the step
             // and from the synthesis. A run with nothing else to show counts as failed, not
             // completed.
             w.model.set_default(ModelCall::StepTurn, R"({"summary": "Done."})");
             w.model.set_default(ModelCall::StepSynthesis, "Done.");
           },
       .run_status = "failed",
       .run_error = std::string(kNothingProducedMessage),
       .messages = {std::string(kNothingProducedMessage)}},
      {.note = "the document writer is given 58 MB of text",
       .router = single_domain("office"),
       .script =
           [](World& w) {
             // This row runs the real tool, so the working directory moves into the harness
             // directory. Files written to relative paths then land where the check looks and not
             // in the directory the tests were started from.
             w.cwd.emplace(w.h.dir().path());
             w.h.options().tool_runner = nullptr;  // the real tool runtime and its time-out setting
             w.h.setting("tool_timeout_ms", "300");
             const std::string line = "Owls hunt at night and sleep by day; their hearing finds prey under snow.\n";
             std::string text;
             // The loop stops at the first length of 58,000,000 or more and so overshoots by less
             // than one line. Reserving one extra line means the text is not reallocated while it
             // grows.
             text.reserve(58'000'000 + line.size());
             while (text.size() < 58'000'000) text += line;
             testing::Json call{{"tool", "document_writer"},
                                {"input", {{"format", "pdf"}, {"content", std::move(text)}}}};
             w.model.push(ModelCall::StepTurn, call.dump());
             // Claims success after the tool has timed out. The run must still fail, because the
             // model's word does not replace the missing file.
             w.model.push(ModelCall::StepTurn, R"({"summary": "The report is attached."})");
           },
       .run_status = "failed",
       .run_error = "Step 1 (office) failed: Tool 'document_writer' timed out after 300 ms.",
       .messages = {"ERROR: Tool 'document_writer' timed out after 300 ms.",
                    "Step 1 (office) failed: Tool 'document_writer' timed out after 300 ms."},
       .check =
           [](World& w) {
             // Neither the report nor a fallback stands in for the file that was not written.
             EXPECT_TRUE(exported_files(w.h.dir().path()).empty());
           }},
      {.note = "office fallback writes the findings for a reader",
       .router = kMultiStep,
       .script =
           [](World& w) {
             // The plan is an array of pairs of domain and task, so this makes two steps: web
             // first, then office.
             w.model.push(ModelCall::Planner, R"([["web", "find owl facts"], ["office", "write it up"]])");
             w.tools.answer("web_search", tools::ToolResult("Owls hunt at night."));
             w.tools.answer("document_writer",
                            tools::ToolResult(
                                R"({"status":"success","artifacts":[{"path":"assets/exports/r.pdf","kind":"pdf"}]})"));
             // The web step takes two turns, the tool call and then the summary with its evidence.
             // The third scripted step turn therefore belongs to the office step.
             w.model.push(ModelCall::StepTurn, R"({"tool": "web_search", "input": {"query": "owls"}})");
             w.model.push(
                 ModelCall::StepTurn,
                 R"({"summary": "Owls hunt at night [E1].", "evidence": [{"title": "Owl facts", "snippet": "Owls hunt at night", "url": "https://owls.example"}]})");
             w.model.push(ModelCall::StepSynthesis, "Owls were found to hunt at night.");
             // The office step reports a document without having called a tool. This is what makes
             // the engine write one from the findings of the first step.
             w.model.push(ModelCall::StepTurn, R"({"summary": "The report is written."})");
             w.model.push(ModelCall::FinalSynthesis, R"({"message": "Your owl report is ready."})");
           },
       .run_status = "completed",
       .messages = {"Your owl report is ready."},
       .check =
           [](World& w) {
             // The first call is the web search of step one. The second was requested by no
             // scripted reply, so it can come from the fallback alone. The size is asserted first
             // because the next lines index into the list.
             ASSERT_EQ(w.tools.calls.size(), 2u);
             ASSERT_EQ(w.tools.calls[1].tool, "document_writer");
             const auto& input = w.tools.calls[1].input;
             EXPECT_EQ(input["format"], "pdf");
             // The content is searched as dumped text, so the check does not depend on how the
             // document is structured inside.
             const std::string content = input["content"].dump();
             EXPECT_NE(content.find("Owls were found to hunt at night."), std::string::npos) << content;
             EXPECT_NE(content.find("Owl facts"), std::string::npos) << content;
             EXPECT_NE(content.find("Owls hunt at night"), std::string::npos) << content;
             EXPECT_NE(content.find("https://owls.example"), std::string::npos) << content;
             // These markers belong to the prompts and to the bookkeeping of the steps. [E1]
             // matters most here, since the step's own summary contains it and must be cleaned
             // before a reader sees it.
             for (const char* internal : {"STRUCTURED_STATE", "═══", "DERIVED_INSIGHTS", "[ID: ", "[E1]", "Step 1:"}) {
               EXPECT_EQ(content.find(internal), std::string::npos) << internal << " in " << content;
             }
           }},
  };

  // Every row gets its own harness, script and tools, so no reply, setting or run of one row
  // reaches the next. A failed ASSERT in the loop body ends the whole test, and later rows are
  // then not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EngineHarness h;
    ScriptedModel model;
    ScriptedTools tools;
    // Declared after the objects it refers to and thus destroyed before them, so a working
    // directory set by a row is released while the harness still exists.
    World w{h, model, tools};
    h.answer_router(FakeReply::chat(c.router));
    // The handler works on a copy of model although the scripts fill the original afterwards
    // through w.model. This relies on copies sharing one script.
    h.answer_chat([model](const testing::Json& body) { return model.answer(body); });
    h.options().tool_runner = tools.runner();
    h.setting("master_planner_instructions", kPlanner);
    h.db().call([&](db::Connection& conn) {
      Catalogue cat(conn);
      // The tool lists are part of the expected results: "web" has web_search alone, which the
      // message about the unknown tool quotes, and "office" has the document_writer that the
      // fallback needs.
      cat.supervisor({.domain = "web", .description = "Web research", .instructions = "You browse."}, {"web_search"});
      cat.supervisor({.domain = "chat", .description = "Conversation", .instructions = "You talk."});
      cat.supervisor({.domain = "office", .description = "Documents"}, {"document_writer"});
    });
    // Runs after the common setup so that a row can override it, as those do that stop the server
    // or remove the tool runner, and before the query, which needs the replies in place.
    c.script(w);

    const int64_t conv = h.conversation();
    h.message(conv, "user", "tell me something");
    const auto started = std::chrono::steady_clock::now();
    const std::string out = h.ask(conv, "tell me something");
    // A guard against a run that never ends, not a timing: the 58 MB case passes
    // through several parsers and takes tens of seconds on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);

    const auto runs = h.runs();
    // Retries and fallbacks happen inside one run, so a single query must leave exactly one row.
    // The checks below read index 0 and need this to hold.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, c.run_status);
    // For a completed row run_error is empty, so the comparison demands that no error was stored.
    // A failed row without one skips it and tests the message in its own check.
    if (c.run_error || c.run_status == "completed") {
      EXPECT_EQ(runs[0].error_message, c.run_error);
    }
    // What the caller received and what was stored must be the same text, so the checks on out
    // below hold for the stored answer too.
    EXPECT_EQ(runs[0].final_response, out);
    EXPECT_TRUE(runs[0].finished_at.has_value());
    auto answer = deserialize_structured_response(out);
    ASSERT_TRUE(answer) << out;
    // The stored answer tells the same story as the run row.
    EXPECT_EQ(answer->status == "failed" || answer->status == "error", c.run_status == "failed") << out;
    if (!c.messages.empty()) {
      EXPECT_EQ(texts(answer->messages), c.messages) << out;
    }
    // Comes last, so a row's own check can build on a run that has ended and an answer that could
    // be read.
    if (c.check) c.check(w);
  }
}

}  // namespace
}  // namespace kestrune::engine
