// Candidate discovery, the master plan prompt, plan reading and the planning
// procedure with its document guardrails.
#include "engine/candidates.h"
#include "engine/master_plan.h"

#include "db/database.h"
#include "engine/engine_test_support.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune::engine {
namespace {

using backend::AgentInfo;
using testing::Catalogue;
using testing::FakeModelServer;
using testing::FakeReply;
using testing::run_coro;
using namespace std::chrono_literals;

// Shorthand for a candidate in which just the domain has to be given; an omitted description is
// empty and omitted tools mean none.
AgentInfo candidate(std::string domain, std::string description = "", std::vector<std::string> tools = {}) {
  AgentInfo a;
  a.domain = std::move(domain);
  a.description = std::move(description);
  a.tools = std::move(tools);
  return a;
}

// Keeps order and repeats, so a single comparison checks both the ranking and any candidate picked
// twice.
std::vector<std::string> domains_of(const std::vector<AgentInfo>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.domain);
  return out;
}

// Runs discovery over a real database file and a fake model server. Tests add supervisors through
// cat and then call discover(), which opens the same file again, so the candidates come from
// stored rows and not from anything held in memory.
class Discovery : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the catalogue is emptied before a test adds its
  // own supervisors.
  Discovery() { store.clear_catalogue(); }
  std::vector<AgentInfo> discover(const std::string& query = "find things") {
    auto db = db::Database::open(store.file());
    EXPECT_TRUE(db);
    llm::Client client(server.base_url());
    return run_coro(discover_candidates(*db, client, query));
  }
  // Has to stay above cat, whose initialiser takes store.conn(); members are built in the order
  // they are declared.
  testing::TestStore store;
  Catalogue cat{store.conn()};
  FakeModelServer server;
};

// Core domains keep a fixed order whatever their priority: stealth (2) comes before office (1),
// and web is third in spite of its 99. The others follow by falling priority, so helper (50)
// precedes vardelin (5).
TEST_F(Discovery, CoreDomainsFirstThenByPriorityWithoutAModel) {
  cat.supervisor({.domain = "web", .routing_priority = 99, .description = "Web research"}, {"web_search"});
  cat.supervisor({.domain = "vardelin", .routing_priority = 5});
  cat.supervisor({.domain = "office", .routing_priority = 1}, {"document_writer", "charting"});
  cat.supervisor({.domain = "helper", .routing_priority = 50, .description = std::nullopt});
  cat.supervisor({.domain = "stealth", .routing_priority = 2});
  auto got = discover();
  EXPECT_EQ(domains_of(got), (std::vector<std::string>{"stealth", "office", "web", "helper", "vardelin"}));
  // Five supervisors are few enough to be taken as they are, so the selector model is not asked.
  EXPECT_EQ(server.count("/api/chat"), 0u);
  EXPECT_EQ(got[1].tools, (std::vector<std::string>{"document_writer", "charting"}));
  EXPECT_EQ(got[2].description, "Web research");
  // A null description in the catalogue reads as an empty string.
  EXPECT_EQ(got[3].description, "");
  EXPECT_TRUE(got[0].tools.empty());
}

TEST_F(Discovery, NoSupervisorsGiveNoCandidates) { EXPECT_TRUE(discover().empty()); }

// Twelve supervisors, enough for discovery to ask the selector model which of them to keep.
class ManyCandidates : public Discovery {
 protected:
  ManyCandidates() {
    for (auto d : {"stealth", "office", "web", "chat"}) cat.supervisor({.domain = d});
    // Priorities fall from 20 to 13, so the extras rank by their number. The four core domains
    // hold positions 0 to 3, which puts extra0 at 4 and extra7 at 11.
    for (int i = 0; i < 8; ++i) cat.supervisor({.domain = "extra" + std::to_string(i), .routing_priority = 20 - i});
  }
};

// Picks come first, in the selector's order and with repeats kept: 11, 3, 11 is extra7, chat,
// extra7. Core domains not yet present are then appended, so chat is not added again. The result
// has six entries and is not filled up to eight.
TEST_F(ManyCandidates, SelectorPicksAreToppedUpWithCoreDomains) {
  server.push("/api/chat", FakeReply::chat("11, 3, 11"));
  auto got = discover("plan a trip");
  EXPECT_EQ(domains_of(got), (std::vector<std::string>{"extra7", "chat", "extra7", "stealth", "office", "web"}));
  auto sent = testing::sent_chats(server);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].model, "llama3.2:1b");
  EXPECT_EQ(sent[0].system, "You are a specialized agent selector.");
  // Candidates are numbered from 0 in ranked order, and these numbers are what the reply refers
  // to. An empty description leaves the space after the bracket.
  EXPECT_NE(sent[0].last_user.find("USER_QUERY: plan a trip\n\nCANDIDATE_AGENTS:\n0. [stealth] \n1. [office] "),
            std::string::npos);
  EXPECT_NE(sent[0].last_user.find("11. [extra7] \n\n\nINSTRUCTION: Select Top 8 agents."), std::string::npos);
}

// With no usable pick the ranked list is cut at eight, which drops extra4 to extra7. A sentence
// with a digit inside it counts as no pick, and an HTTP error is handled the same way.
TEST_F(ManyCandidates, UnusableOrFailingSelectorGivesTheFirstEight) {
  const std::vector<std::string> first_eight{"stealth", "office", "web",    "chat",
                                             "extra0",  "extra1", "extra2", "extra3"};
  server.push("/api/chat", FakeReply::chat("I would pick the web agent and 2 others."));
  EXPECT_EQ(domains_of(discover()), first_eight);
  server.push("/api/chat", FakeReply::json("{\"error\":\"model not found\"}", 404));
  EXPECT_EQ(domains_of(discover()), first_eight);
}

// The reply is split at commas and each piece must be one whole number after trimming. With a
// count of 12, 11 passes and 12 does not. One leading plus is allowed, "1 2" is a single bad
// piece, and a number too large to hold is skipped without spoiling the 7 after it.
TEST(SelectorIndices, OnlyPlainNumbersBelowTheCount) {
  struct Case {
    const char* reply;
    std::vector<size_t> want;
  };
  const Case cases[] = {
      {"0, 2, 5", {0, 2, 5}},
      {" 4 ,, +1,", {4, 1}},
      {"12, 11, -1, 3", {11, 3}},
      {"1 2, ++3, 0x4, 5.0, 6", {6}},
      {"99999999999999999999999, 7", {7}},
      {"<think>0</think>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_selector_indices(c.reply, 12), c.want) << c.reply;
}

// Ten picks of index 1 are cut at eight. The cap also holds back the topping up: chat is a core
// domain at index 9, yet the last entry is still d1.
TEST(SelectorChoice, StopsAtEightPicks) {
  std::vector<AgentInfo> all;
  for (int i = 0; i < 10; ++i) all.push_back(candidate("d" + std::to_string(i)));
  all[9].domain = "chat";
  auto got = select_candidates(all, "1,1,1,1,1,1,1,1,1,1");
  EXPECT_EQ(got.size(), 8u);
  EXPECT_EQ(got.back().domain, "d1");
}

// The orchestrator and kestrune rows are left out of the table, so the planner is not offered them
// as step domains. A candidate without tools shows [none] instead of an empty list.
TEST(RegistryTable, LeavesOutPlannerDomainsAndNamesMissingTools) {
  std::vector<AgentInfo> c{candidate("orchestrator", "Plans", {"x"}),
                           candidate("web", "Researches", {"web_search", "web_browse"}), candidate("kestrune", "Us"),
                           candidate("chat", "Talks")};
  EXPECT_EQ(registry_table(c),
            "Domain | Purpose | Equipped Tools\n-------|---------|----------------\n"
            "web | Researches | [web_search, web_browse]\nchat | Talks | [none]\n");
  // The placeholder is replaced where it stands, by the table, a blank line and the protocol; the
  // text on either side is kept. Instructions without the placeholder come back unchanged, with no
  // table added.
  const std::string preamble =
      master_planner_preamble(c, "Plan well.\n(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)\nGo.");
  EXPECT_EQ(preamble, "Plan well.\n" + registry_table(c) + "\n\n" + std::string(coordination_protocol()) + "\nGo.");
  EXPECT_EQ(master_planner_preamble(c, "No placeholder."), "No placeholder.");
  // Length in bytes, not characters: each ═ takes three in UTF-8. An edit to the protocol text has
  // to update this number.
  EXPECT_EQ(coordination_protocol().size(), 3346u);
  EXPECT_TRUE(coordination_protocol().starts_with("\n═══ COORDINATION PROTOCOL ═══\n1. INTERNAL APP GUIDANCE: "));
}

// A reply is read only when all of it is a JSON array of steps, each an object or a [domain, task]
// pair. Anything else becomes one chat step that carries the query. Objects may have unknown keys
// but no repeated ones, while a pair must have exactly two elements. Code fences and leading prose
// are refused too.
TEST(MacroPlanReading, BareArraysOfStepsOnly) {
  const std::vector<MacroTask> fallback{{"chat", "the query"}};
  struct Case {
    const char* reply;
    std::vector<MacroTask> want;
  };
  const Case cases[] = {
      {R"( [{"domain": "web", "task": "look"}, ["office", "write"]] )", {{"web", "look"}, {"office", "write"}}},
      {R"([{"domain": "web", "task": "look", "why": 1}])", {{"web", "look"}}},
      {R"([["web", "look"]])", {{"web", "look"}}},
      {"```json\n[{\"domain\": \"web\", \"task\": \"look\"}]\n```", fallback},
      {"[]", fallback},
      {R"({"domain": "web", "task": "look"})", fallback},
      {R"([{"domain": "web", "task": "look", "task": "again"}])", fallback},
      {R"([{"domain": "web"}])", fallback},
      {R"([["web", "look", "more"]])", fallback},
      {R"([["web"]])", fallback},
      {R"([{"domain": "web", "task": 3}])", fallback},
      {"Here is the plan: [[\"web\", \"look\"]]", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_macro_plan(c.reply, "the query"), c.want) << c.reply;
}

// The message holds quotes and a backslash, so it survives only if error_plan_text escapes it as
// JSON before parse_macro_plan reads it back.
TEST(MacroPlanReading, ErrorPlanKeepsTheWholeMessage) {
  const std::string message = "model server answered HTTP 500: \"boom\" \\ done";
  auto plan = parse_macro_plan(error_plan_text(message), "q");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0], (MacroTask{"error", message}));
}

// Matching ignores word boundaries, so "reporter" counts as "report". When several words occur,
// their position in the query does not decide: "pdf" is returned although "CSV" comes first.
TEST(DocumentWords, PlainSubstringsOfTheLowerCasedQuery) {
  EXPECT_EQ(document_request_word("Write a REPORT"), "report");
  EXPECT_EQ(document_request_word("ask the reporter"), "report");
  EXPECT_EQ(document_request_word("a CSV and a pdf"), "pdf");
  EXPECT_EQ(document_request_word("tell me a joke"), std::nullopt);
}

// Calls plan_query with one candidate, one earlier user message and instructions that hold the
// registry placeholder. Tests queue the planner's replies on the server first, then look at the
// plan and at what was sent.
class Planning : public ::testing::Test {
 protected:
  std::vector<MacroTask> plan(const std::string& query, OrchestrationRoute route = OrchestrationRoute::MultiStep,
                              PlanningDeadlines deadlines = {}) {
    llm::Client client(server.base_url());
    OrchestrationDecision decision{route, std::nullopt, "orchestrator", "test"};
    const PlannerConfig config{"planner-model", "Plan. (THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)"};
    const std::vector<AgentInfo> candidates{candidate("web", "Researches", {"web_search"})};
    const llm::History history{llm::user_text("earlier")};
    return run_coro(plan_query(decision, candidates, config, client, history, query, deadlines));
  }
  FakeModelServer server;
};

// A single-domain route is turned into a plan directly. The decision names no domain here, so the
// step goes to chat, and the word "report" does not bring in the document guardrails.
TEST_F(Planning, SingleDomainNeedsNoModel) {
  EXPECT_EQ(plan("write a report", OrchestrationRoute::SingleDomain),
            (std::vector<MacroTask>{{"chat", "write a report"}}));
  EXPECT_EQ(server.count("/api/chat"), 0u);
}

TEST_F(Planning, PlannerSeesRegistryProtocolAndHistory) {
  // The think block has to be removed before parsing, since a plan with text in front of it would
  // be refused.
  server.push("/api/chat", FakeReply::chat("<think>hmm</think>[[\"web\", \"look\"], [\"chat\", \"tell\"]]"));
  EXPECT_EQ(plan("compare two phones"), (std::vector<MacroTask>{{"web", "look"}, {"chat", "tell"}}));
  auto sent = testing::sent_chats(server);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].model, "planner-model");
  EXPECT_EQ(sent[0].last_user, "compare two phones");
  // The earlier message is the only history turn; the query itself is counted as the last user
  // message.
  EXPECT_EQ(sent[0].history_turns, 1u);
  // The four line breaks are the end of the table row, the two that join table and protocol, and
  // the one that opens the protocol.
  EXPECT_NE(sent[0].system.find("web | Researches | [web_search]\n\n\n\n═══ COORDINATION PROTOCOL ═══"),
            std::string::npos);
}

TEST_F(Planning, BlankQueryIsSentAsCurrentUserQuery) {
  server.push("/api/chat", FakeReply::chat("[]"));
  EXPECT_EQ(plan("   "), (std::vector<MacroTask>{{"chat", "   "}}));
  EXPECT_EQ(testing::sent_chats(server).at(0).last_user, "current user query");
}

// "REPORT" makes this a document query, for which one step is too few. The planner is asked once
// more with the failure note after the query, and a two-step answer is then used unchanged.
TEST_F(Planning, OneStepDocumentPlanIsReaskedAndTheTwoStepAnswerUsed) {
  server.push("/api/chat", FakeReply::chat(R"([["office", "write it"]])"));
  server.push("/api/chat", FakeReply::chat(R"([["stealth", "find"], ["office", "write"]])"));
  EXPECT_EQ(plan("Make a REPORT on bees"), (std::vector<MacroTask>{{"stealth", "find"}, {"office", "write"}}));
  auto sent = testing::sent_chats(server);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      sent[1].last_user,
      "Make a REPORT on bees\n\n⚠️ COORDINATION FAILURE: Decompose this into at least TWO steps: 1. Research 2. "
      "Generation.");
}

TEST_F(Planning, OneStepReaskIsForcedIntoResearchThenGeneration) {
  // A default reply answers both the first request and the repeated one, so the plan is still one
  // step long after the second try.
  server.set_default("/api/chat", FakeReply::chat(R"([["office", "write it"]])"));
  auto got = plan("a pdf about owls");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].domain, "stealth");
  // Both tasks are built from the query; the model's own "write it" is dropped.
  EXPECT_EQ(got[0].task,
            "Conduct exhaustive research on 'a pdf about owls'. Focus on gathering all relevant facts, data points, "
            "and quotes for inclusion in a final report. Ensure everything is correctly cited.");
  EXPECT_EQ(got[1].domain, "office");
  EXPECT_EQ(got[1].task,
            "Using ONLY the research findings from Task #1, generate a professional document/report about 'a pdf "
            "about owls' in the requested format (e.g., PDF, DOCX). Include all data points provided by Task #1.");
}

TEST_F(Planning, OtherPlansStandAsWritten) {
  // One step for a query without a document word, three steps for one with it.
  server.push("/api/chat", FakeReply::chat(R"([["chat", "say hi"]])"));
  EXPECT_EQ(plan("greet the team"), (std::vector<MacroTask>{{"chat", "say hi"}}));
  server.push("/api/chat", FakeReply::chat(R"([["web", "a"], ["web", "b"], ["office", "c"]])"));
  EXPECT_EQ(plan("a csv of prices").size(), 3u);
  // Two plans took two requests, so neither was asked for again.
  EXPECT_EQ(server.count("/api/chat"), 2u);
}

// The server's error text is unpacked from its JSON body and becomes the task of a single "error"
// step, so the caller gets a plan even on failure.
TEST_F(Planning, PlannerErrorGivesTheErrorPlan) {
  server.push("/api/chat", FakeReply::json(R"({"error":"model \"x\" not found"})", 404));
  auto got = plan("compare two phones");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (MacroTask{"error", "model server answered HTTP 404: model \"x\" not found"}));
}

// The error plan has one step, which a document query does not accept. It is asked for again,
// fails again, and the forced two-step plan replaces the error.
TEST_F(Planning, PlannerErrorOnADocumentQueryEndsInTheForcedPlan) {
  server.set_default("/api/chat", FakeReply::json(R"({"error":"down"})", 500));
  auto got = plan("a pdf about owls");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].domain, "stealth");
  EXPECT_EQ(server.count("/api/chat"), 2u);
}

TEST_F(Planning, PlannerTimeOutIsHandledLikeAnError) {
  FakeReply slow = FakeReply::chat(R"([["web", "a"], ["chat", "b"]])");
  slow.delay_ms = 400;
  server.set_default("/api/chat", slow);
  // Both limits are far below the 400 ms reply delay, so each request runs out of time.
  const PlanningDeadlines short_deadlines{50ms, 50ms};
  auto got = plan("compare two phones", OrchestrationRoute::MultiStep, short_deadlines);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (MacroTask{"error", "The master planner did not answer within 50 ms."}));
  // A document query still gets its guardrails: re-asked, then forced.
  auto doc = plan("a report on owls", OrchestrationRoute::MultiStep, short_deadlines);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[1].domain, "office");
}

}  // namespace
}  // namespace kestrune::engine
