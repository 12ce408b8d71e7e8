/*
 * Checks how a query is given a route: answered directly, handed to one domain, or planned in
 * several steps. The small parts are tested first: writing a decision as JSON, reading one from a
 * model's reply, the word rules, and keyword matching with its scores. decide_fast_route then
 * combines the word rules and keywords into a heuristic choice. decide_route puts the whole path
 * together: override words win without a model call, otherwise the router model is asked, and when
 * it fails or is late the supervisors are read and the heuristics decide.
 */
#include "engine/routing.h"
#include "engine/route_decider.h"

#include "fixtures/fake_model_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>

using namespace kestrune::engine;
using kestrune::testing::FakeModelServer;
using kestrune::testing::FakeReply;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

OrchestrationDecision decision(OrchestrationRoute route, std::optional<std::string> domain, std::string mode,
                               std::string reason) {
  return {route, std::move(domain), std::move(mode), std::move(reason)};
}

// The expected decisions are compared whole, reason included. kOverride and kWorkflow differ only
// in that text, so it tells which rule made the choice.
const OrchestrationDecision kOverride =
    decision(OrchestrationRoute::MultiStep, std::nullopt, "orchestrator", "Heuristic override.");
const OrchestrationDecision kConversation =
    decision(OrchestrationRoute::DirectChat, "chat", "assistant", "Conversation.");
const OrchestrationDecision kWorkflow =
    decision(OrchestrationRoute::MultiStep, std::nullopt, "orchestrator", "Workflow request.");
// The last resort: several steps as for a workflow, but in operator mode.
const OrchestrationDecision kHeuristic =
    decision(OrchestrationRoute::MultiStep, std::nullopt, "operator", "Heuristic.");

// Gives exactly sixty bytes, padding with x or cutting a longer text. The prefixes used here end
// in a space, so the padding forms a word of its own and does not change the last real one.
std::string sixty_bytes(std::string prefix) {
  prefix.resize(60, 'x');
  return prefix;
}

}  // namespace

// A missing domain is written as null and not left out, so the four keys are present in both
// cases.
TEST(OrchestrationDecisionJson, WritesCompactlyWithNullDomain) {
  EXPECT_EQ(decision_to_json(decision(OrchestrationRoute::SingleDomain, "web", "operator", "Heuristic.")),
            R"({"route":"single_domain","domain":"web","personality_mode":"operator","reason":"Heuristic."})");
  EXPECT_EQ(decision_to_json(kOverride),
            R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Heuristic override."})");
  EXPECT_EQ(route_display_name(OrchestrationRoute::DirectChat), "DirectChat");
  EXPECT_EQ(route_display_name(OrchestrationRoute::SingleDomain), "SingleDomain");
  EXPECT_EQ(route_display_name(OrchestrationRoute::MultiStep), "MultiStep");
}

// The decision may stand inside prose or a code fence. A missing domain is accepted, but a missing
// reason is not. Without keys all four values must be there in order. Route names are matched by
// case, may also be written as an object with a null value, and a repeated key spoils the reply.
// Braces in the wrong order hold no decision.
TEST(RouterReply, ReadsOneDecisionOutOfProseAndFences) {
  struct Case {
    const char* reply;
    std::optional<OrchestrationDecision> want;
  };
  const auto web = decision(OrchestrationRoute::SingleDomain, "web", "operator", "needs search");
  const Case cases[] = {
      {R"(Sure. {"route":"single_domain","domain":"web","personality_mode":"operator","reason":"needs search"} Done.)",
       web},
      {"```json\n{\"route\":\"single_domain\",\"domain\":\"web\",\"personality_mode\":\"operator\",\"reason\":\"needs "
       "search\"}\n```",
       web},
      {R"({"route":"direct_chat","personality_mode":"assistant","reason":"hi"})",
       decision(OrchestrationRoute::DirectChat, std::nullopt, "assistant", "hi")},
      {R"({"route":{"multi_step":null},"domain":null,"personality_mode":"x","reason":"y","extra":1})",
       decision(OrchestrationRoute::MultiStep, std::nullopt, "x", "y")},
      {R"(["direct_chat",null,"assistant","r"])",
       decision(OrchestrationRoute::DirectChat, std::nullopt, "assistant", "r")},
      {"direct_chat", std::nullopt},
      {R"({"route":"Direct_Chat","personality_mode":"a","reason":"r"})", std::nullopt},
      {R"({"route":"direct_chat","personality_mode":"a"})", std::nullopt},
      {R"({"route":"direct_chat","personality_mode":"a","reason":"r","reason":"s"})", std::nullopt},
      {R"({"route":"direct_chat","domain":5,"personality_mode":"a","reason":"r"})", std::nullopt},
      {R"(["direct_chat",null,"assistant"])", std::nullopt},
      {"} nothing {", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_router_reply(c.reply), c.want) << c.reply;
}

TEST(RouterPrompt, IsTheFixedPreambleAndQueryLayout) {
  // Counts bytes, so an edit to the prompt has to update it.
  EXPECT_EQ(kRouterPrompt.size(), 209u);
  kestrune::llm::History history{kestrune::llm::user_text("hello"), kestrune::llm::AssistantTurn{"7", "hi there"}};
  // History turns are written one per line as role and text, and the closing instruction follows
  // on a line of its own.
  EXPECT_EQ(router_prompt("q", "ctx", history),
            "QUERY: q\nCONTEXT: ctx\nHISTORY: user: hello\nassistant: hi there\nDecide route.");
}

// The words match in any case and inside longer ones, so "REPORTER" forces a plan through
// "report". "docs" is not among them.
TEST(ComplexIntentOverride, DocumentAndResearchWordsForceAPlan) {
  struct Case {
    const char* query;
    bool overrides;
  };
  const Case cases[] = {
      {"please summarize this", true}, {"my REPORTER friend", true}, {"export as CSV", true},      {"a PDF", true},
      {"Research quantum", true},      {"hello there", false},       {"write a docs page", false},
  };
  for (const auto& c : cases) {
    auto d = complex_intent_override(c.query);
    EXPECT_EQ(d.has_value(), c.overrides) << c.query;
    if (d) {
      EXPECT_EQ(*d, kOverride);
    }
  }
}

// "workflow" and "traceability" count anywhere in the text. "plan" counts at the start only when a
// space and more text follow, so "planning ahead" and a bare "plan" fail. In other positions it
// needs a phrase such as "make a plan".
TEST(IsWorkflowRequest, WordsAndThePlanPrefix) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"Run my Workflow", true}, {"traceability matrix", true}, {"make a plan for tomorrow", true},
      {"Create a plan", true},   {"Plan the trip", true},       {"planning ahead", false},
      {"plan", false},           {"my plan: rest", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_workflow_request(c.text), c.want) << c.text;
}

// The keyword is taken literally, so the dot in "a.b" does not match an x. Each end needs a word
// boundary, a change between word and non-word character. An end that is itself punctuation
// therefore needs a letter or digit next to it, which is why "price $" matches in "price $5".
TEST(KeywordMatching, WholeWordsInTheUnicodeSenseIgnoringCase) {
  struct Case {
    const char* keyword;
    const char* query;
    bool want;
  };
  const Case cases[] = {
      {"browser", "open the browser now", true},
      {"browser", "open the browsers now", false},
      {"Web", "search the WEB please", true},
      {"café", "meet at the café today", true},
      {"café", "meet at the cafés today", false},
      {"über", "Über alles", true},
      {"naïve", "a naïveté", false},
      {"a.b", "see a.b here", true},
      {"a.b", "see axb here", false},
      {"c++", "i write c++ code", false},  // the closing boundary needs a word character after '+'
      {"c++", "i write c++x", true},
      {"(x)", "f(x)g", true},  // boundaries sit between the word letters and the brackets
      {"(x)", "call (x) now", false},
      {"price $", "the price $5", true},
      {"東京", "行き先は東京です", false},  // CJK letters are word characters on both sides
      {"東京", "行き先: 東京 です", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword_matches(c.keyword, c.query), c.want) << c.keyword << " / " << c.query;
}

// The score is the length in bytes, plus 100 for each word, plus 1000 for a high-value keyword.
// "open the browser" gives 16 + 300 = 316. The underscore in "Web_Search" does not split it into
// two words, and é counts as two bytes.
TEST(KeywordScore, BytesWordsAndHighValueBonus) {
  EXPECT_EQ(keyword_score("browser"), 107);
  EXPECT_EQ(keyword_score("open the browser"), 316);
  EXPECT_EQ(keyword_score("pdf"), 1103);
  EXPECT_EQ(keyword_score("Web_Search"), 10 + 100 + 1000);
  EXPECT_EQ(keyword_score("café"), 5 + 100);
}

TEST(FastPath, BestScoreThenPriorityThenReadOrder) {
  std::vector<FastPathSupervisor> rows{
      {"web", "browser, search engine", std::nullopt, false, 10},
      {"desktop", "open the browser", std::nullopt, false, 5},
  };
  // Both rows match, and the longer phrase wins with 316 against 107 although its priority is
  // lower. In the next query only the single word is found.
  EXPECT_EQ(match_fast_path(rows, "Please open the browser", false), "desktop");
  EXPECT_EQ(match_fast_path(rows, "use the browser", false), "web");
  EXPECT_EQ(match_fast_path(rows, "nothing matches", false), std::nullopt);

  std::vector<FastPathSupervisor> equal{
      {"first", "alpha", std::nullopt, false, 3},
      {"second", "alpha", std::nullopt, false, 3},
      {"higher", "alpha", std::nullopt, false, 4},
  };
  EXPECT_EQ(match_fast_path(equal, "alpha", false), "higher");
  // With the higher priority gone, score and priority are equal and the row read first wins.
  equal.pop_back();
  EXPECT_EQ(match_fast_path(equal, "alpha", false), "first");
}

// When artifacts are present, a row with the flag set is passed over and office is matched by its
// artifact keyword "file" instead of "letter". Without artifacts the flag has no effect, and
// skipper wins on priority. An empty keyword list matches nothing.
TEST(FastPath, ArtifactsChooseTheirOwnKeywords) {
  std::vector<FastPathSupervisor> rows{
      {"skipper", "file", "file", true, 9},
      {"office", "letter", "file", false, 1},
      {"plain", "file", std::nullopt, false, 0},
      {"empty", "", std::nullopt, false, 0},
  };
  EXPECT_EQ(match_fast_path(rows, "edit the file", true), "office");
  EXPECT_EQ(match_fast_path(rows, "edit the file", false), "skipper");
  EXPECT_EQ(match_fast_path(rows, "a letter", true), std::nullopt);
  EXPECT_EQ(match_fast_path(rows, "a letter", false), "office");
}

// Greetings are matched as bare prefixes, so "Highlight" counts as "hi" and leads to conversation.
// A query that begins with "plan " is a workflow, a supervisor keyword gives a single domain, and
// anything left over gets the general plan.
TEST(DecideFastRoute, HeuristicTable) {
  const std::vector<FastPathSupervisor> rows{{"web", "search", std::nullopt, false, 1}};
  struct Case {
    std::string query;
    OrchestrationDecision want;
  };
  const Case cases[] = {
      {"hello there!", kConversation},
      {sixty_bytes("Hey, I was wondering about something long "), kConversation},
      {sixty_bytes("Highlight the important parts of my day "), kConversation},
      {sixty_bytes("plan my whole week including the gym and "), kWorkflow},
      {sixty_bytes("Could you search for the latest news about "),
       decision(OrchestrationRoute::SingleDomain, "web", "operator", "Heuristic.")},
      {sixty_bytes("Tell me something interesting about space "), kHeuristic},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_fast_route(rows, c.query, false), c.want) << c.query;
  // A failed read counts as having no supervisors: the query that found web above now ends in the
  // last resort, without an error.
  kestrune::Result<std::vector<FastPathSupervisor>> failed(kestrune::Error("no such table: supervisors"));
  EXPECT_EQ(decide_fast_route(failed, sixty_bytes("Could you search for the latest news about "), false), kHeuristic);
}

namespace {

// Runs the coroutine to its end on a private io_context, so tests can call it like a plain
// function. supervisor_reads, when given, counts how often the catalogue was asked for.
OrchestrationDecision run_decide(const kestrune::llm::Client& client, std::string query,
                                 std::chrono::milliseconds deadline, int* supervisor_reads = nullptr) {
  asio::io_context io;
  OrchestrationDecision out;
  // A coroutine lambda reads its captures from the closure and not from its own frame, so source
  // must stay alive until io.run() returns.
  SupervisorSource source = [supervisor_reads]() -> asio::awaitable<kestrune::Result<std::vector<FastPathSupervisor>>> {
    if (supervisor_reads) ++*supervisor_reads;
    std::vector<FastPathSupervisor> rows{{"web", "search", std::nullopt, false, 1}};
    co_return rows;
  };
  RouteRequest request{std::move(query), "ctx", {}, false};
  asio::co_spawn(io, decide_route(std::move(request), client, source, deadline),
                 [&](std::exception_ptr e, OrchestrationDecision d) {
                   // Thrown from the completion handler, the exception leaves through io.run() and
                   // so reaches the test.
                   if (e) std::rethrow_exception(e);
                   out = std::move(d);
                 });
  // Returns once no work is left, so out has been filled by then.
  io.run();
  return out;
}

}  // namespace

// "summarize" settles the route at once, so the server gets no request.
TEST(DecideRoute, OverrideNeedsNoModel) {
  FakeModelServer server;
  kestrune::llm::Client client(server.base_url());
  EXPECT_EQ(run_decide(client, "summarize the news", 5s), kOverride);
  EXPECT_EQ(server.count("/api/chat"), 0u);
}

// By the heuristics "hello" would be conversation, so the desktop route can only come from the
// model's reply.
TEST(DecideRoute, UsesTheRouterModelsDecision) {
  FakeModelServer server;
  server.push("/api/chat",
              FakeReply::chat(R"(ok {"route":"single_domain","domain":"desktop","personality_mode":"operator",)"
                              R"("reason":"clicks"})"));
  kestrune::llm::Client client(server.base_url());
  int reads = 0;
  EXPECT_EQ(run_decide(client, "hello", 5s, &reads),
            decision(OrchestrationRoute::SingleDomain, "desktop", "operator", "clicks"));
  // The supervisors are needed only for the heuristics, so a usable router reply leaves them
  // unread.
  EXPECT_EQ(reads, 0);
  auto body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["model"], "qwen2.5:7b-instruct");
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], std::string(kRouterPrompt));
  EXPECT_EQ(body["messages"][1]["content"], "QUERY: hello\nCONTEXT: ctx\nHISTORY: \nDecide route.");
}

// Three kinds of failure lead to the same fallback: a reply without a decision, an HTTP error, and
// a body that is not JSON. Each reads the supervisors exactly once.
TEST(DecideRoute, FallsBackToHeuristicsWhenTheRouterFails) {
  struct Case {
    const char* note;
    FakeReply reply;
  };
  const Case cases[] = {
      {"unreadable reply", FakeReply::chat("direct_chat")},
      {"server error", FakeReply::json(R"({"error":"model not found"})", 404)},
      {"malformed answer", FakeReply::json("{not json")},
  };
  for (const auto& c : cases) {
    FakeModelServer server;
    server.push("/api/chat", c.reply);
    kestrune::llm::Client client(server.base_url());
    int reads = 0;
    EXPECT_EQ(run_decide(client, "hello there", 5s, &reads), kConversation) << c.note;
    EXPECT_EQ(reads, 1) << c.note;
  }
}

TEST(DecideRoute, ServerNotRunningFallsBack) {
  int port;
  {
    // The probe serves only to obtain a port number; it is destroyed at the end of the block, so
    // no server of this test answers there.
    FakeModelServer probe;
    port = probe.port();
  }
  kestrune::llm::Client client("http://127.0.0.1:" + std::to_string(port));
  // The web route needs the supervisor rows, which shows that the full heuristics run when the
  // connection fails.
  EXPECT_EQ(run_decide(client, sixty_bytes("Could you search for the latest news about "), 5s),
            decision(OrchestrationRoute::SingleDomain, "web", "operator", "Heuristic."));
}

TEST(DecideRoute, DeadlineAbandonsASlowRouter) {
  FakeModelServer server;
  // This reply would give a multi-step route, so the conversation result shows that it was not
  // used.
  FakeReply hanging = FakeReply::chat(R"({"route":"multi_step","personality_mode":"a","reason":"late"})");
  hanging.hang = true;
  server.push("/api/chat", hanging);
  kestrune::llm::Client client(server.base_url());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_decide(client, "hello there", 200ms), kConversation);
  // Three seconds is far more than the 200 ms deadline, to allow for a slow machine, but still
  // rules out waiting for the hanging reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}
