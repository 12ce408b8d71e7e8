// A whole planned query (routing, run row and decision event, candidate
// discovery, master plan, three steps of two tool calls each, step and final
// synthesis, run close) against a fake model server that answers at once and
// a tool that does no I/O, beside the same number of bare round trips to that
// server. The difference, per step, is the engine's own overhead.
#include "backend/conversations.h"
#include "backend/models.h"
#include "backend/settings.h"
#include "db/database.h"
#include "db/migration.h"
#include "engine/engine_entry.h"
#include "engine/engine_test_support.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "net/http.h"
#include "round_trips.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using namespace kestrune;
using testing::FakeReply;
using testing::FakeRequest;

constexpr int kSteps = 3;
// Router, planner, then per step three turns and one synthesis, then the final synthesis.
constexpr int model_calls(int steps) { return 2 + steps * 4 + 1; }
constexpr int kModelCalls = model_calls(kSteps);
constexpr const char* kThreeSteps = "echo three times";

bool has(const std::string& body, std::string_view what) { return body.find(what) != std::string::npos; }

size_t count(const std::string& body, std::string_view what) {
  size_t n = 0;
  for (size_t at = body.find(what); at != std::string::npos; at = body.find(what, at + what.size())) ++n;
  return n;
}

// The local model server does not compress its answers; a content type that
// the fake server leaves uncompressed keeps it from spending milliseconds in
// the encoder on every reply.
FakeReply chat(const std::string& content) {
  FakeReply reply = FakeReply::chat(content);
  reply.content_type = "application/x-ndjson";
  return reply;
}

// Answers by what the engine sends; no JSON parsing on the server side.
std::optional<FakeReply> answer(const FakeRequest& r) {
  if (r.path != "/api/chat") return std::nullopt;
  const std::string& b = r.body;
  if (has(b, "You are the Kestrune Router")) {
    return chat(R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"b"})");
  }
  if (has(b, "COORDINATION PROTOCOL")) {
    return chat(R"([["alpha","do a"],["beta","do b"],["gamma","do c"]])");
  }
  if (has(b, "TRUTH CONTRACT")) {
    if (count(b, "[RESULT for") < 2) return chat(R"({"tool":"echo","input":{"text":"x"}})");
    return chat(R"({"summary":"Done with it [E1].","evidence":["echoed x"]})");
  }
  if (has(b, "INSTRUCTION: Synthesize a professional")) return chat("The step echoed x.");
  if (has(b, "ARCHITECTURE V3.6")) return chat(R"({"message":"All echoed.","keep_sources":false})");
  return chat("pong");
}

struct Setup {
  testing::TempDir dir;
  testing::FakeModelServer server;
  db::Database db;
  backend::ModelLister lister;
  engine::EngineOptions options;
  int64_t conversation = 0;
  std::vector<std::string> recorded_bodies;

  Setup() : db(open()), lister(server.base_url()) {
    server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct"}));
    server.on(answer);
    db.call([](db::Connection& c) {
      auto cleared = c.exec(
          "DELETE FROM agent_planners; DELETE FROM agent_tools; DELETE FROM supervisor_agents; "
          "DELETE FROM tool_test_cases; DELETE FROM versions; DELETE FROM agents; DELETE FROM tools; "
          "DELETE FROM supervisors; DELETE FROM planners;");
      if (!cleared) throw std::runtime_error(cleared.error().to_string());
      testing::Catalogue cat(c);
      for (const char* d : {"alpha", "beta", "gamma"}) cat.supervisor({.domain = d}, {"echo"});
      (void)backend::set_setting(c, "master_planner_instructions",
                                 "Plan.\n(THIS SECTION WILL BE DYNAMICALLY INJECTED AT RUNTIME)");
    });
    conversation = *db.call([](db::Connection& c) { return backend::create_conversation(c, "bench"); });
    (void)db.call(
        [&](db::Connection& c) { return backend::add_message(c, conversation, "user", "echo three times", false); });
    options.models = &lister;
    options.base_dir = dir.path();
    options.tool_runner = [](backend::ToolRecord,
                             nlohmann::ordered_json input) -> boost::asio::awaitable<tools::ToolResult> {
      co_return tools::ToolResult(input.dump());
    };
    // One query first: the model list is cached, and its requests are the baselines'.
    recorded_bodies = record(kThreeSteps, model_calls(kSteps));
  }

  std::vector<std::string> record(const char* query, int calls) {
    const size_t before = server.requests().size();
    (void)engine::process_user_query_blocking(db, llm::Client(server.base_url()), query, conversation, options);
    std::vector<std::string> bodies;
    const auto requests = server.requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].path == "/api/chat") bodies.push_back(requests[i].body);
    }
    if (bodies.size() != static_cast<size_t>(calls)) throw std::runtime_error("unexpected number of model calls");
    return bodies;
  }

  db::Database open() {
    auto d = db::Database::open(dir / "kestrune.db");
    if (!d) throw std::runtime_error(d.error().to_string());
    auto failure = d->call([](db::Connection& c) { return db::run_migrations(c, db::embedded_migrations()); });
    if (failure) throw std::runtime_error(failure->error.to_string());
    return std::move(*d);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::string planned_query(Setup& s, const char* query = kThreeSteps) {
  return engine::process_user_query_blocking(s.db, llm::Client(s.server.base_url()), query, s.conversation, s.options);
}

void BM_PlannedQuery(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    std::string out = planned_query(s);
    if (out.find("All echoed.") == std::string::npos) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(out);
  }
  state.counters["model_calls"] = kModelCalls;
}
BENCHMARK(BM_PlannedQuery)->Unit(benchmark::kMillisecond);

// The same requests, bodies included, sent one after another without the engine.
void BM_BareRoundTrips(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    if (!bench::fresh_round_trips(s.server.base_url(), s.recorded_bodies)) state.SkipWithError("round trip failed");
  }
  state.counters["model_calls"] = static_cast<double>(s.recorded_bodies.size());
}
BENCHMARK(BM_BareRoundTrips)->Unit(benchmark::kMillisecond);

void BM_KeptAliveRoundTrips(benchmark::State& state) {
  Setup& s = setup();
  bench::KeptAliveRoundTrips trips;
  for (auto _ : state) {
    if (!trips.run(s.server.base_url(), s.recorded_bodies)) state.SkipWithError("round trip failed");
  }
  state.counters["model_calls"] = static_cast<double>(s.recorded_bodies.size());
}
BENCHMARK(BM_KeptAliveRoundTrips)->Unit(benchmark::kMillisecond);

// A fresh io_context per run, as process_user_query_blocking has.
void BM_EventLoopRoundTrips(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    boost::asio::io_context io;
    if (!bench::event_loop_round_trips(io, s.server.base_url(), s.recorded_bodies)) {
      state.SkipWithError("round trip failed");
    }
  }
  state.counters["model_calls"] = static_cast<double>(s.recorded_bodies.size());
}
BENCHMARK(BM_EventLoopRoundTrips)->Unit(benchmark::kMillisecond);

// The query and the references in turn, so that a busy machine slows them
// alike; medians of the per-iteration differences, divided by the steps
// (routing, planning and the run row counted in). Against the fresh round
// trips, as first measured; against the kept-alive ones (the best a blocking
// client does) and the event-loop ones (the client's own transport without
// the engine), what the engine itself adds.
void BM_EngineOverheadPerStep(benchmark::State& state) {
  Setup& s = setup();
  bench::KeptAliveRoundTrips kept_alive;
  std::vector<double> planned, bare, kept, loop, over_bare, over_kept, over_loop;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(planned_query(s));
    const double p = bench::ms_since(t);
    bool ok = bench::fresh_round_trips(s.server.base_url(), s.recorded_bodies);
    const double b = bench::ms_since(t);
    ok = kept_alive.run(s.server.base_url(), s.recorded_bodies) && ok;
    const double k = bench::ms_since(t);
    {
      boost::asio::io_context io;
      ok = bench::event_loop_round_trips(io, s.server.base_url(), s.recorded_bodies) && ok;
    }
    const double l = bench::ms_since(t);
    if (!ok) state.SkipWithError("round trip failed");
    planned.push_back(p);
    bare.push_back(b);
    kept.push_back(k);
    loop.push_back(l);
    over_bare.push_back((p - b) / kSteps);
    over_kept.push_back((p - k) / kSteps);
    over_loop.push_back((p - l) / kSteps);
  }
  state.counters["planned_ms"] = bench::median(planned);
  state.counters["bare_trips_ms"] = bench::median(bare);
  state.counters["kept_alive_trips_ms"] = bench::median(kept);
  state.counters["event_loop_trips_ms"] = bench::median(loop);
  state.counters["per_step_vs_bare_ms"] = bench::median(over_bare);
  state.counters["per_step_vs_kept_alive_ms"] = bench::median(over_kept);
  state.counters["per_step_vs_event_loop_ms"] = bench::median(over_loop);
}
BENCHMARK(BM_EngineOverheadPerStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
