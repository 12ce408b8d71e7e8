// One direct-chat query end to end against the fake model server answering at
// once: history, run row, routing, three events, the chat call and the close.
// BM_ModelRoundTrips times the two bare model calls of such a query (router
// and chat), so the engine's own share is the difference.
#include "engine/engine_entry.h"
#include "engine/engine_harness.h"
#include "engine/routing.h"
#include "engine/run_record.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})";

void BM_DirectChatQuery(benchmark::State& state) {
  EngineHarness h;
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
  const int64_t conv = h.conversation();
  h.message(conv, "user", "hello there");
  const llm::Client client(h.server().base_url());
  boost::asio::io_context io;
  for (auto _ : state) {
    std::string out;
    boost::asio::co_spawn(io, engine::process_user_query(h.db(), client, "hello there", conv, h.options()),
                          [&](std::exception_ptr, std::string text) { out = std::move(text); });
    io.restart();
    io.run();
    if (out.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DirectChatQuery)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ModelRoundTrips(benchmark::State& state) {
  EngineHarness h;
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
  const llm::Client client(h.server().base_url());
  const llm::Agent router{"qwen2.5:7b-instruct", std::string(engine::kRouterPrompt)};
  const llm::Agent chat{"qwen2.5:7b-instruct", "You are a concise, helpful assistant."};
  for (auto _ : state) {
    auto a = client.prompt_blocking(router, "QUERY: hello there\nDecide route.");
    auto b = client.chat_blocking(chat, {}, llm::user_text("hello there"));
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_ModelRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// One event row in its own commit: the unit that the durable points save.
void BM_EventWrite(benchmark::State& state) {
  EngineHarness h;
  const int64_t conv = h.conversation();
  const int64_t run = h.db().next_id();
  h.db().call([&](db::Connection& c) { (void)engine::insert_execution_run(c, run, conv, "q"); });
  int64_t seq = 1;
  for (auto _ : state) {
    h.db().call([&](db::Connection& c) {
      (void)engine::insert_execution_event(c, run, seq++, engine::ExecutionEvent("x", "completed"));
    });
  }
}
BENCHMARK(BM_EventWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
