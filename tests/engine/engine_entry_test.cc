// The engine end to end: process_user_query over a real database file and the
// fake model server, on the direct road and the shortcut, with the run row and
// its events checked on every path (the planned road: planned_run_test.cc).
#include "engine/engine_entry.h"

#include "engine/direct_reply.h"
#include "engine/event_logger.h"
#include "engine/main_loop.h"
#include "engine/routing.h"
#include "engine/run_record.h"
#include "engine_harness.h"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// Serves both as the router's scripted reply and as the expected event details. The comparison is
// on text, so key order and spacing matter here.
constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})";
constexpr const char* kWebDecision =
    R"({"route":"single_domain","domain":"web","personality_mode":"operator","reason":"Needs the web."})";

// Builds the whole reply as text, so key order and the empty lists are checked too. The message
// goes through Json::dump, which adds the quotes and escapes line breaks; a multi-line answer can
// be passed as it reads.
std::string plain_answer(const std::string& text, const std::string& status = "completed") {
  return R"({"status":")" + status + R"(","artifacts":[],"messages":[{"message":)" + Json(text).dump() +
         R"(,"role":"assistant"}],"sources":[],"attachments":[],"charts":[],"unknown":[]})";
}

// Relies on the decision being the first event of a run. The two marker strings keep a missing
// event apart from an event with null details when a comparison fails.
std::string decision_of_run(EngineHarness& h, int64_t run_id) {
  auto events = h.events(run_id);
  if (events.empty() || events[0].event_type != "orchestration_decision") return "<no decision>";
  return events[0].details.value_or("<null>");
}

}  // namespace

TEST(EngineEntry, DirectChatAnswersRecordsTheRunAndThreeEvents) {
  EngineHarness h;
  const int64_t conv = h.conversation();
  // The user's turn is stored before asking, as the history is read from the database. That is why
  // the router's HISTORY line and the chat request below both hold the question.
  h.message(conv, "user", "hello there");
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));

  const std::string out = h.ask(conv, "hello there");
  EXPECT_EQ(out, plain_answer("Hi!"));

  auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].conversation_id, conv);
  EXPECT_EQ(runs[0].user_query, "hello there");
  EXPECT_EQ(runs[0].status, "completed");
  // The row stores the same JSON text that the caller receives, not just the message inside it.
  EXPECT_EQ(runs[0].final_response, out);
  EXPECT_EQ(runs[0].error_message, std::nullopt);
  EXPECT_TRUE(runs[0].finished_at.has_value());

  auto events = h.events(runs[0].id);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].sequence, 1);
  EXPECT_EQ(events[0].event_type, "orchestration_decision");
  EXPECT_EQ(events[0].status, "completed");
  EXPECT_EQ(events[0].domain, "chat");
  EXPECT_EQ(events[0].message, "Orchestrator chose DirectChat.");
  EXPECT_EQ(events[0].details, kDirectDecision);
  EXPECT_EQ(events[0].step_text, std::nullopt);
  EXPECT_EQ(events[0].model, std::nullopt);

  EXPECT_EQ(events[1].sequence, 2);
  EXPECT_EQ(events[1].event_type, "direct_chat_started");
  EXPECT_EQ(events[1].status, "running");
  EXPECT_EQ(events[1].domain, "chat");
  EXPECT_EQ(events[1].step_text, "hello there");
  EXPECT_EQ(events[1].model, "qwen2.5:7b-instruct");
  EXPECT_EQ(events[1].message, "Routing request directly to chat agent.");
  EXPECT_EQ(events[1].details, kDirectDecision);

  EXPECT_EQ(events[2].sequence, 3);
  EXPECT_EQ(events[2].event_type, "direct_chat_completed");
  EXPECT_EQ(events[2].status, "completed");
  EXPECT_EQ(events[2].step_text, "hello there");
  EXPECT_EQ(events[2].model, "qwen2.5:7b-instruct");
  EXPECT_EQ(events[2].message, "Direct chat completed.");
  EXPECT_EQ(events[2].details, std::nullopt);
  EXPECT_EQ(events[2].tool_name, std::nullopt);

  auto routed = h.router_requests();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0]["model"], "qwen2.5:7b-instruct");
  // With no context set, the CONTEXT part is still sent and leaves only its line breaks, so this
  // string changes whenever a context section is added or removed.
  EXPECT_EQ(last_message(routed[0])["content"],
            "QUERY: hello there\nCONTEXT: \n\n\n\n\nHISTORY: user: hello there\nDecide route.");

  // No chat agent in the catalogue: the fallback agent; the stored query is sent once.
  auto chats = h.other_chat_requests();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0]["model"], "qwen2.5:7b-instruct");
  EXPECT_EQ(system_text(chats[0]), engine::kFallbackChatInstructions);
  ASSERT_EQ(chats[0]["messages"].size(), 2u);
  EXPECT_EQ(last_message(chats[0])["content"], "hello there");
}

TEST(EngineEntry, RoutingDecisionTableThroughTheMainLoop) {
  // One harness serves all rows, so runs and router requests pile up. The loop therefore looks at
  // the newest run and compares request counts before and after each question.
  EngineHarness h;
  h.answer_chat(FakeReply::chat("ok"));
  enum Supervisors { kNone, kBrowser, kPriorities, kArtifacts };
  struct Case {
    const char* note;
    std::string query;
    std::optional<FakeReply> router;  // none: the router call fails
    Supervisors supervisors;
    std::string want;
    bool router_asked;
  };
  // Context header and reference line are put in front of the question, in the same text; their
  // presence is what separates the two kArtifacts rows.
  const std::string artifact_lines =
      "ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":1,\"label\":\"Q3\",\"kind\":\"table\"}]]\n";
  // Expected when a word in the query settles the route by itself. The router is not asked in
  // those rows, although its scripted reply says direct_chat. The match works inside words too:
  // "reporter" is enough.
  const std::string override_decision =
      R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Heuristic override."})";
  // The fallback when the router's reply cannot be used and neither keywords nor workflow words
  // decide, as for a short "hi" or a long greeting.
  const std::string conversation =
      R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Conversation."})";
  // The fast-path rows first let the router fail, hence router_asked is true in them. For kBrowser
  // the query contains both "browser" and "open the browser", and the longer phrase wins, giving
  // desktop. For kPriorities both supervisors match "alpha", so priority 5 beats 1. For
  // kArtifacts, skipper wins with priority 9 until artifact lines are present; then it is passed
  // over and art is chosen.
  const Case cases[] = {
      {"override word", "Please summarize this article", FakeReply::chat(kDirectDecision), kNone, override_decision,
       false},
      {"override inside a word", "who is the reporter", FakeReply::chat(kDirectDecision), kNone, override_decision,
       false},
      {"prose around one object", std::string("what is new in the world"),
       FakeReply::chat(std::string("Sure! ") + kWebDecision + " Hope it helps."), kNone, kWebDecision, true},
      {"code fence", "hello", FakeReply::chat(std::string("```json\n") + kDirectDecision + "\n```"), kNone,
       kDirectDecision, true},
      {"reasoning with braces before the object", "hello",
       FakeReply::chat(std::string("<think>maybe {web}? no</think>") + kDirectDecision), kNone, kDirectDecision, true},
      {"bare word is unreadable", "hi", FakeReply::chat("direct_chat"), kNone, conversation, true},
      {"route in capitals is unreadable", "hi",
       FakeReply::chat(R"({"route":"DIRECT_CHAT","domain":null,"personality_mode":"a","reason":"r"})"), kNone,
       conversation, true},
      {"reply without reason is unreadable", "hi",
       FakeReply::chat(R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant"})"), kNone,
       conversation, true},
      {"reply without domain is read", "hi",
       FakeReply::chat(R"({"route":"direct_chat","personality_mode":"assistant","reason":"r"})"), kNone,
       R"({"route":"direct_chat","domain":null,"personality_mode":"assistant","reason":"r"})", true},
      {"server error", "hi", std::nullopt, kNone, conversation, true},
      {"malformed answer", "hi", FakeReply::json("{\"message\": {"), kNone, conversation, true},
      {"fast path: the better keyword wins", "please open the browser and go to my bank website now", std::nullopt,
       kBrowser, R"({"route":"single_domain","domain":"desktop","personality_mode":"operator","reason":"Heuristic."})",
       true},
      {"fast path: equal scores go to the higher priority", "alpha release notes needed for the team meeting tomorrow",
       std::nullopt, kPriorities,
       R"({"route":"single_domain","domain":"high","personality_mode":"operator","reason":"Heuristic."})", true},
      {"fast path with artifacts: skipped supervisor, artifact keywords",
       artifact_lines + "make a chart of the sales numbers from last quarter please", std::nullopt, kArtifacts,
       R"({"route":"single_domain","domain":"art","personality_mode":"operator","reason":"Heuristic."})", true},
      {"fast path without artifacts", "make a chart of the sales numbers from last quarter please", std::nullopt,
       kArtifacts,
       R"({"route":"single_domain","domain":"skipper","personality_mode":"operator","reason":"Heuristic."})", true},
      {"workflow words", "plan a trip to the mountains for the whole family next summer", std::nullopt, kNone,
       R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Workflow request."})", true},
      {"long query, no keyword", "tell me about the history of the roman empire and its fall please", std::nullopt,
       kBrowser, R"({"route":"multi_step","domain":null,"personality_mode":"operator","reason":"Heuristic."})", true},
      {"long greeting", "Hey, could you tell me something nice about the weather today?", std::nullopt, kNone,
       conversation, true},
  };
  for (const auto& c : cases) {
    // Clears the supervisors of the previous row, which could otherwise win the fast path in this
    // one.
    h.exec("DELETE FROM supervisors");
    switch (c.supervisors) {
      case kNone:
        break;
      case kBrowser:
        h.add_supervisor("web", "browser");
        h.add_supervisor("desktop", "open the browser");
        break;
      case kPriorities:
        h.add_supervisor("low", "alpha", 1);
        h.add_supervisor("high", "alpha", 5);
        break;
      case kArtifacts:
        // The last argument marks a supervisor to be passed over when the query carries artifacts;
        // the fourth holds the keywords used in that case.
        h.add_supervisor("skipper", "chart", 9, "chart", true);
        h.add_supervisor("art", "sales", 0, "chart");
        break;
    }
    // A row without a reply gets an HTTP 500, so the router is still contacted and counted, but
    // gives no decision.
    h.answer_router(c.router ? *c.router : FakeReply::json(R"({"error":"router down"})", 500));
    const size_t asked_before = h.router_requests().size();
    // A new conversation for each row keeps earlier questions out of the history sent to the
    // models.
    const int64_t conv = h.conversation();
    h.message(conv, "user", c.query);
    const std::string out = h.ask(conv, c.query);

    auto runs = h.runs();
    ASSERT_FALSE(runs.empty()) << c.note;
    // Runs come back oldest first, so the last one belongs to the question just asked.
    const auto& run = runs.back();
    EXPECT_EQ(decision_of_run(h, run.id), c.want) << c.note;
    EXPECT_EQ(h.router_requests().size() > asked_before, c.router_asked) << c.note;
    EXPECT_EQ(run.final_response, out) << c.note;
    const bool direct = c.want.find("\"direct_chat\"") != std::string::npos;
    // A direct run logs decision, start and completion. On the other routes only the decision is
    // expected here.
    EXPECT_EQ(h.events(run.id).size(), direct ? 3u : 1u) << c.note;
    // Planned answers depend on the plan; the planned road has tests of its own.
    if (!direct) continue;
    EXPECT_EQ(run.status, "completed") << c.note;
    EXPECT_EQ(out, plain_answer("ok")) << c.note;
  }
}

TEST(EngineEntry, AHangingRouterFallsBackAtTheDeadline) {
  EngineHarness h;
  h.options().router_deadline = 300ms;
  // The held-back reply names the web route. If it were used after all, the decision checked at
  // the end would differ from the fallback, so the test tells a late answer from a real deadline.
  FakeReply hang = FakeReply::chat(kWebDecision);
  hang.hang = true;
  h.answer_router(hang);
  h.answer_chat(FakeReply::chat("Hi!"));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hi");

  const auto start = std::chrono::steady_clock::now();
  const std::string out = h.ask(conv, "hi");
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(out, plain_answer("Hi!"));
  EXPECT_LT(took, 1000ms);  // the deadline, not a transfer time-out or a progress tick
  EXPECT_EQ(decision_of_run(h, h.runs().at(0).id),
            R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Conversation."})");
}

// Failed model calls and failed results: honest_outcome_test.cc.

TEST(EngineEntry, ScreenshotQuestionsAreAnsweredFromTheAttachments) {
  EngineHarness h;
  // The router and chat model are scripted although the first two questions must not reach them:
  // an answer of "routed" would show at once that the shortcut was missed.
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("routed"));
  const int64_t conv = h.conversation();
  const int64_t shot = h.message(conv, "assistant", "Here it is.");
  // The stored path, not the image data, is what the answers below quote. The shortcut finds the
  // file through the attachment of an earlier message in the same conversation.
  h.attachment(shot, "shot.png", "kestrune_files/shot.png", "image/png", std::string("\x89PNG", 4));
  h.message(conv, "user", "where is the screenshot?");

  const std::string out = h.ask(conv, "where is the screenshot?");
  EXPECT_EQ(out, plain_answer("The latest screenshot is saved here:\n\nkestrune_files/shot.png\n\nFilename: shot.png"));
  auto run = h.runs().at(0);
  EXPECT_EQ(run.status, "completed");
  EXPECT_EQ(run.final_response, out);
  // The shortcut opens and finishes a run row but logs no events, as no routing decision is made.
  // The zero count of chat calls confirms that neither the router nor the chat agent was asked.
  EXPECT_TRUE(h.events(run.id).empty());
  EXPECT_EQ(h.server().count("/api/chat"), 0u);

  // Asking where the picture is returns its path as text; asking for it again returns an
  // ATTACH_IMAGE marker with the same path.
  const std::string resend = h.ask(conv, "send me the screen again");
  EXPECT_EQ(resend, plain_answer("Here is the latest screenshot.\n\n[[ATTACH_IMAGE:kestrune_files/shot.png]]"));

  // Not about a screenshot: routed as usual.
  const std::string paris = h.ask(conv, "where is Paris?");
  EXPECT_EQ(paris, plain_answer("routed"));
  // Index 2, because both screenshot questions have run rows of their own.
  EXPECT_EQ(h.events(h.runs().at(2).id).size(), 3u);
}

TEST(EngineEntry, ARunWithoutARowIsStillAnswered) {
  EngineHarness h;
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
  // No such conversation: the run's insert fails on its foreign key.
  const std::string out = h.ask(987654321, "hello");
  EXPECT_EQ(out, plain_answer("Hi!"));
  // The answer must not depend on the bookkeeping: with no run row there is nothing for events to
  // belong to, so both tables stay empty while the reply is complete.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM execution_runs"), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM execution_events"), 0);
  // Without stored history the question goes as the single prompt.
  auto chats = h.other_chat_requests();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(last_message(chats[0])["content"], "Context:\nNo recent context.\n\nUser Question: hello");
}

// run_query on a private io_context, as the screens await it.
engine::QueryOutcome run_query_blocking(EngineHarness& h, int64_t conversation_id, const std::string& query,
                                        engine::EngineOptions options) {
  // The context and the outcome live on this stack frame and the handler captures by reference.
  // That holds because io.run() returns only after the spawned query has finished.
  boost::asio::io_context io;
  std::optional<engine::QueryOutcome> outcome;
  boost::asio::co_spawn(
      io, engine::run_query(h.db(), llm::Client(h.server().base_url()), query, conversation_id, std::move(options)),
      [&](std::exception_ptr e, engine::QueryOutcome o) {
        // An exception leaves the outcome empty. The check below then fails, and a default outcome
        // is returned so that the calling test can go on without reading an empty optional.
        if (!e) outcome = std::move(o);
      });
  io.run();
  EXPECT_TRUE(outcome.has_value());
  return outcome.value_or(engine::QueryOutcome{});
}

TEST(EngineEntry, AQueryOutcomeNamesTheRunOfThatQueryOnly) {
  EngineHarness h;
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello");
  // No callback is set here, so run_id has to be filled without the caller's help; the second
  // query sets one and must get both.
  const engine::QueryOutcome first = run_query_blocking(h, conv, "hello", h.options());
  h.message(conv, "user", "again");
  std::vector<int64_t> told;
  engine::EngineOptions options = h.options();
  // Records each id it is told. The comparison with a one-element vector catches a missing call, a
  // repeated call and the id of the first run alike.
  options.on_run_opened = [&told](int64_t id) { told.push_back(id); };
  const engine::QueryOutcome second = run_query_blocking(h, conv, "again", options);

  const auto runs = h.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(first.run_id, runs[0].id);
  EXPECT_EQ(second.run_id, runs[1].id);
  EXPECT_EQ(told, std::vector<int64_t>{runs[1].id});  // the caller's own callback still hears of it
  EXPECT_EQ(second.reply, plain_answer("Hi!"));
}

TEST(EngineEntry, AFailedEventLeavesAGapThatTheRunNames) {
  EngineHarness h;
  // The trigger refuses just the event numbered 2, here direct_chat_started. Its message, "event
  // refused", should turn up in the run's error text further down.
  h.exec(
      "CREATE TRIGGER fail_second_event BEFORE INSERT ON execution_events WHEN NEW.sequence = 2 "
      "BEGIN SELECT RAISE(ABORT, 'event refused'); END;");
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello");
  EXPECT_EQ(h.ask(conv, "hello"), plain_answer("Hi!"));
  auto events = h.events(h.runs().at(0).id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sequence, 1);
  // A number is used up even when its insert fails. Events 1 and 3 remain, and the later one is
  // not renumbered to close the gap.
  EXPECT_EQ(events[1].sequence, 3);
  EXPECT_EQ(events[1].event_type, "direct_chat_completed");
  // The gap is never silent: the run's row says which event is missing.
  const auto run = h.runs().at(0);
  // A lost event does not turn a good answer into a failed run: the status stays completed and the
  // error text carries the notice beside it.
  EXPECT_EQ(run.status, "completed");
  ASSERT_TRUE(run.error_message);
  // rfind with position 0 tests for a prefix. What stands inside the bracket is left open, so only
  // the wording around it is fixed.
  EXPECT_EQ(run.error_message->rfind("Trace incomplete: execution event 2 (", 0), 0u) << *run.error_message;
  EXPECT_NE(run.error_message->find("could not be stored: event refused"), std::string::npos) << *run.error_message;
}

TEST(EngineEntry, ADecisionWithoutDomainIsStoredWithNullDomain) {
  EngineHarness h;
  h.answer_chat(FakeReply::chat("Here is your report."));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "write a report");
  // Only the decision event matters here, so the reply is ignored. "write a report" takes the
  // override road, which needs no router reply.
  h.ask(conv, "write a report");
  auto events = h.events(h.runs().at(0).id);
  ASSERT_EQ(events.size(), 1u);
  // The column must be SQL NULL, not an empty string or the word null, while the JSON in details
  // still spells out the key with a null value.
  EXPECT_EQ(events[0].domain, std::nullopt);
  EXPECT_NE(events[0].details->find("\"domain\":null"), std::string::npos);
  EXPECT_EQ(events[0].message, "Orchestrator chose MultiStep.");
}

TEST(EngineEntry, ContextLinesStayInTheRunButNotInTheQuestion) {
  EngineHarness h;
  h.setting("system_memory_context", "User is Ana.");
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi Ana!"));
  const int64_t conv = h.conversation();
  // Three parts in one text: a header line, a reference with its JSON, and the real question,
  // "hello". The run row must keep all of it, but the model should see the reference only as a
  // readable line.
  const std::string query =
      "WORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":7,\"title\":\"Budget\",\"status\":\"queued\",\"surface_kind\":"
      "\"doc\",\"prompt\":\"Plan it\"}]]\nhello";
  h.message(conv, "user", query);
  h.ask(conv, query);

  EXPECT_EQ(h.runs().at(0).user_query, query);
  auto chats = h.other_chat_requests();
  ASSERT_EQ(chats.size(), 1u);
  // The stored turn is the question itself (sent once), with the context in front.
  ASSERT_EQ(chats[0]["messages"].size(), 2u);
  // The order is fixed: memory text first, then the work items, then the question. The reference's
  // id 7 becomes "WorkItem #7" and its surface_kind appears as surface.
  EXPECT_EQ(last_message(chats[0])["content"],
            "Context:\nUser is Ana.\n\n\n\nACTIVE WORK ITEMS:\n- WorkItem #7 | title=Budget | status=queued | "
            "surface=doc | prompt=Plan it\n\nUser Question: hello");
}

TEST(EngineEntry, StopEndsTheRunAtItsCurrentAwaitAndWritesNothingFurther) {
  namespace asio = boost::asio;
  EngineHarness h;
  h.answer_router(FakeReply::chat(kDirectDecision));
  FakeReply hang = FakeReply::chat("never");
  // The chat call gets no answer, so the run is sure to be waiting inside that transfer when Stop
  // arrives.
  hang.hang = true;
  h.answer_chat(hang);
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello");

  asio::io_context io;
  // Must outlive the spawned coroutine, whose handler is bound to its slot. An emit reaches
  // whatever operation the coroutine is awaiting at that moment.
  asio::cancellation_signal stop;
  bool aborted = false;
  std::optional<std::string> answer;
  asio::co_spawn(io, engine::process_user_query(h.db(), llm::Client(h.server().base_url()), "hello", conv, h.options()),
                 asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e, std::string text) {
                   aborted = e != nullptr;
                   if (!e) answer = std::move(text);
                 }));
  // Stop once the chat call is in flight.
  asio::steady_timer poll(io);
  // Looks every 5 ms for the chat request and then emits once. Because the timer runs on the same
  // io_context as the query, the signal is raised on the thread that runs the coroutine, as Asio's
  // cancellation signals require. After the emit the timer is not set again, which lets io.run()
  // return. It is a std::function so that the wait handler can call it again.
  std::function<void()> stop_when_asked = [&] {
    if (!h.other_chat_requests().empty()) {
      // Terminal is the type that a coroutine started with co_spawn reacts to by default; a weaker
      // type such as partial or total would be filtered out.
      stop.emit(asio::cancellation_type::terminal);
      return;
    }
    poll.expires_after(5ms);
    poll.async_wait([&](auto) { stop_when_asked(); });
  };
  // Has to come before io.run(), so that the first wait is already queued when the loop starts.
  stop_when_asked();
  const auto start = std::chrono::steady_clock::now();
  io.run();
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(aborted);
  EXPECT_FALSE(answer.has_value());
  EXPECT_LT(took, 700ms);  // Stop ends the transfer at once
  auto run = h.runs().at(0);
  // An aborted run writes no ending of its own: status, response and finish time stay as they were
  // when it was opened. Closing the row is left to whoever pressed Stop.
  EXPECT_EQ(run.status, "running");
  EXPECT_EQ(run.final_response, std::nullopt);
  EXPECT_EQ(run.finished_at, std::nullopt);
  auto events = h.events(run.id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].event_type, "direct_chat_started");

  // The Stop action marks the run; nothing of the abandoned run writes over it.
  h.exec(
      "UPDATE execution_runs SET status = 'cancelled', error_message = 'Cancelled by user.' WHERE status = 'running'");
  // Leaves time for a late write to show up before the row and the event count are read again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.runs().at(0).status, "cancelled");
  EXPECT_EQ(h.events(run.id).size(), 2u);
}

TEST(EngineEntry, TheSeededCatalogueServesRoutingAndTheChatAgent) {
  // Keeps the agents and supervisors that the database is seeded with, where the other tests work
  // with a catalogue of their own.
  EngineHarness h(/*keep_catalogue=*/true);
  auto supervisors = h.db().call([](db::Connection& c) { return backend::list_fast_path_supervisors(c); });
  ASSERT_TRUE(supervisors) << supervisors.error().to_string();
  ASSERT_FALSE(supervisors->empty());
  // Each neighbouring pair is compared, which proves that the whole list runs from high to low
  // priority; equal values may stand next to each other.
  for (size_t i = 1; i < supervisors->size(); ++i) {
    EXPECT_GE((*supervisors)[i - 1].routing_priority, (*supervisors)[i].routing_priority);
  }
  const std::string chat_instructions = [&] {
    auto r = h.db().call([](db::Connection& c) {
      return db::query_one(c, "SELECT instructions FROM agents WHERE domain = 'chat' LIMIT 1",
                           [](const db::Row& row) { return row.text_at(0); });
    });
    // The result holds an optional row. A failed query and a missing agent both become an empty
    // string, which the check below turns into a failure.
    return r && *r ? **r : std::string();
  }();
  ASSERT_FALSE(chat_instructions.empty());

  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello");
  EXPECT_EQ(h.ask(conv, "hello"), plain_answer("Hi!"));
  auto chats = h.other_chat_requests();
  ASSERT_EQ(chats.size(), 1u);
  // With a chat agent in the catalogue its stored instructions are sent, not the fallback text
  // seen in the first test.
  EXPECT_EQ(system_text(chats[0]), chat_instructions);
}

TEST(ModelTimeoutSetting, PositiveIntegersElseTheSeededDefault) {
  EngineHarness h;
  struct Case {
    std::optional<std::string> stored;
    long want;
  };
  // The value must be a whole positive number from end to end: "12.5" gives the default 90000, not
  // 12, and so do zero, negative and empty values.
  const Case cases[] = {{std::nullopt, 90000}, {"120000", 120000}, {"0", 90000}, {"-5", 90000},
                        {"soon", 90000},       {"12.5", 90000},    {"", 90000}};
  for (const auto& c : cases) {
    if (c.stored) {
      h.setting("model_timeout_ms", *c.stored);
    } else {
      // A missing row is a different case from an empty value, so the key is deleted rather than
      // set to "".
      h.exec("DELETE FROM settings WHERE key = 'model_timeout_ms'");
    }
    EXPECT_EQ(h.db().call([](db::Connection& conn) { return engine::model_timeout_ms_setting(conn); }), c.want)
        << c.stored.value_or("<missing>");
  }
}

TEST(EventLogger, ARunWithoutARowWritesNoEvents) {
  EngineHarness h;
  engine::RunTrace none;  // no run id
  engine::log_execution_event(none, {.event_type = "x", .status = "completed"});
  // Without a run id the call does nothing at all: the counter stays at its start value of 1 and
  // no event is queued.
  EXPECT_EQ(none.sequence, 1);
  EXPECT_TRUE(none.pending.empty());

  // A run whose insert failed (no such conversation) numbers its events but writes none.
  engine::RunTrace failed = engine::open_execution_run(h.db(), 987654321, "q");
  engine::log_execution_event(failed, {.event_type = "x", .status = "completed"});
  // The counter moves from 1 to 2, unlike above, since this trace belongs to a run that was
  // attempted.
  EXPECT_EQ(failed.sequence, 2);
  // Queued events are written at the flush, so the tables are counted only after it; an earlier
  // count would be zero in any case.
  engine::flush_execution_events(h.db(), failed);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM execution_runs"), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM execution_events"), 0);
}
