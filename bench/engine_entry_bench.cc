// One direct-chat query end to end against the fake model server answering at
// once: history, run row, routing, three events, the chat call and the close.
// BM_ModelRoundTrips times the two model calls of such a query (router and
// chat) through the blocking client, the round-trip benchmarks the same two
// requests bare (bench/round_trips.h); BM_DirectChatOverhead takes the
// differences within one run.
#include "db/async.h"
#include "engine/engine_entry.h"
#include "engine/engine_harness.h"
#include "engine/routing.h"
#include "engine/run_record.h"
#include "round_trips.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Greeting."})";

// The server answers the router and the chat call at once.
void answer_at_once(EngineHarness& h) {
  h.answer_router(FakeReply::chat(kDirectDecision));
  h.answer_chat(FakeReply::chat("Hi!"));
}

// A conversation holding the query, asked again and again on one io_context.
struct DirectQuery {
  EngineHarness h;
  int64_t conversation = 0;
  llm::Client client;

  DirectQuery() : client(h.server().base_url()) {
    answer_at_once(h);
    conversation = h.conversation();
    h.message(conversation, "user", "hello there");
  }

  std::string ask(boost::asio::io_context& io) {
    std::string out;
    boost::asio::co_spawn(io, engine::process_user_query(h.db(), client, "hello there", conversation, h.options()),
                          [&](std::exception_ptr, std::string text) { out = std::move(text); });
    io.restart();
    io.run();
    return out;
  }
};

void BM_DirectChatQuery(benchmark::State& state) {
  DirectQuery q;
  boost::asio::io_context io;
  for (auto _ : state) {
    std::string out = q.ask(io);
    if (out.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DirectChatQuery)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ModelRoundTrips(benchmark::State& state) {
  EngineHarness h;
  answer_at_once(h);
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

// The bodies of the two calls of the query above.
std::vector<std::string> direct_query_bodies() {
  const llm::Agent router{"qwen2.5:7b-instruct", std::string(engine::kRouterPrompt)};
  const llm::Agent chat{"qwen2.5:7b-instruct", "You are a concise, helpful assistant."};
  return {llm::chat_request_body(router, {}, llm::user_text("QUERY: hello there\nDecide route.")),
          llm::chat_request_body(chat, {}, llm::user_text("hello there"))};
}

void BM_BareModelRoundTrips(benchmark::State& state) {
  EngineHarness h;
  answer_at_once(h);
  const auto bodies = direct_query_bodies();
  for (auto _ : state) {
    if (!bench::fresh_round_trips(h.server().base_url(), bodies)) state.SkipWithError("round trip failed");
  }
}
BENCHMARK(BM_BareModelRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_KeptAliveModelRoundTrips(benchmark::State& state) {
  EngineHarness h;
  answer_at_once(h);
  const auto bodies = direct_query_bodies();
  bench::KeptAliveRoundTrips trips;
  for (auto _ : state) {
    if (!trips.run(h.server().base_url(), bodies)) state.SkipWithError("round trip failed");
  }
}
BENCHMARK(BM_KeptAliveModelRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The query and its references in turn on one io_context each (kept from
// iteration to iteration, as the window's app executor is), medians of the
// differences: the engine's own cost of a direct query.
void BM_DirectChatOverhead(benchmark::State& state) {
  DirectQuery q;
  const auto bodies = direct_query_bodies();
  const std::string url = q.h.server().base_url();
  boost::asio::io_context engine_io, loop_io;
  bench::KeptAliveRoundTrips kept_alive;
  std::vector<double> query, bare, kept, loop, over_bare, over_kept, over_loop;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const std::string out = q.ask(engine_io);
    const double asked = bench::ms_since(t);
    bool ok = !out.empty() && bench::fresh_round_trips(url, bodies);
    const double b = bench::ms_since(t);
    ok = kept_alive.run(url, bodies) && ok;
    const double k = bench::ms_since(t);
    ok = bench::event_loop_round_trips(loop_io, url, bodies) && ok;
    const double l = bench::ms_since(t);
    if (!ok) state.SkipWithError("query or round trip failed");
    query.push_back(asked);
    bare.push_back(b);
    kept.push_back(k);
    loop.push_back(l);
    over_bare.push_back(asked - b);
    over_kept.push_back(asked - k);
    over_loop.push_back(asked - l);
  }
  state.counters["query_ms"] = bench::median(query);
  state.counters["bare_trips_ms"] = bench::median(bare);
  state.counters["kept_alive_trips_ms"] = bench::median(kept);
  state.counters["event_loop_trips_ms"] = bench::median(loop);
  state.counters["own_vs_bare_ms"] = bench::median(over_bare);
  state.counters["own_vs_kept_alive_ms"] = bench::median(over_kept);
  state.counters["own_vs_event_loop_ms"] = bench::median(over_loop);
}
BENCHMARK(BM_DirectChatOverhead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One visit to the database worker that does nothing, awaited the way the
// engine awaits its reads: the price of a hand-off there and back.
void BM_EmptyDatabaseVisit(benchmark::State& state) {
  EngineHarness h;
  boost::asio::io_context io;
  for (auto _ : state) {
    auto visit = [&]() -> boost::asio::awaitable<void> { co_await db::run(h.db(), [](db::Connection&) { return 0; }); };
    boost::asio::co_spawn(io, visit(), [](std::exception_ptr) {});
    io.restart();
    io.run();
  }
}
BENCHMARK(BM_EmptyDatabaseVisit)->Unit(benchmark::kMicrosecond);

// One event row in its own commit: the unit that the durable points save.
void BM_EventWrite(benchmark::State& state) {
  EngineHarness h;
  const int64_t conv = h.conversation();
  const int64_t run = h.db().next_id();
  h.db().call([&](db::Connection& c) { (void)backend::insert_execution_run(c, run, conv, "q"); });
  int64_t seq = 1;
  for (auto _ : state) {
    h.db().call([&](db::Connection& c) {
      (void)backend::insert_execution_event(
          c, {.run_id = run, .sequence = seq++, .event_type = "x", .status = "completed"});
    });
  }
}
BENCHMARK(BM_EventWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
