// A whole planned query (routing, run row and decision event, candidate
// discovery, master plan, three steps of two tool calls each, step and final
// synthesis, run close) against a fake model server that answers at once and
// a tool that does no I/O, beside the same number of bare round trips to that
// server. The difference, per step, is the engine's own overhead.
#include "backend/conversations.h"
#include "backend/models.h"
#include "backend/settings.h"
#include "core/offload.h"
#include "db/database.h"
#include "db/migration.h"
#include "engine/engine_entry.h"
#include "engine/engine_test_support.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "net/http.h"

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
    (void)db.call([&](db::Connection& c) {
      return backend::add_message(c, conversation, "user", "echo three times", false);
    });
    options.models = &lister;
    options.base_dir = dir.path();
    options.tool_runner = [](backend::ToolRecord, nlohmann::ordered_json input)
        -> boost::asio::awaitable<tools::ToolResult> { co_return tools::ToolResult(input.dump()); };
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


void replay(const Setup& s, const std::vector<std::string>& bodies, benchmark::State& state) {
  for (const auto& body : bodies) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = s.server.base_url() + "/api/chat";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body;
    auto resp = net::http_request(req);
    if (!resp || resp->status != 200) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(resp);
  }
}

// The same requests, each handed to the blocking pool and awaited the way the
// model client does it: the replay plus the thread hand-offs of the client.
void offloaded_replay(const Setup& s, const std::vector<std::string>& bodies, benchmark::State& state) {
  boost::asio::io_context io;
  auto body = [&]() -> boost::asio::awaitable<void> {
    for (const auto& request_body : bodies) {
      auto sent = offload([&](const std::atomic<bool>&) {
        net::HttpRequest req;
        req.method = "POST";
        req.url = s.server.base_url() + "/api/chat";
        req.headers = {{"Content-Type", "application/json"}};
        req.body = request_body;
        return net::http_request(req).has_value();
      });
      if (!co_await std::move(sent)) state.SkipWithError("round trip failed");
    }
  };
  boost::asio::co_spawn(io, body(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
}

std::string planned_query(Setup& s, const char* query = kThreeSteps) {
  return engine::process_user_query_blocking(s.db, llm::Client(s.server.base_url()), query, s.conversation,
                                             s.options);
}

double ms_since(std::chrono::steady_clock::time_point& t) {
  const auto now = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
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
  for (auto _ : state) replay(s, s.recorded_bodies, state);
  state.counters["model_calls"] = static_cast<double>(s.recorded_bodies.size());
}
BENCHMARK(BM_BareRoundTrips)->Unit(benchmark::kMillisecond);

void BM_OffloadedRoundTrips(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) offloaded_replay(s, s.recorded_bodies, state);
  state.counters["model_calls"] = static_cast<double>(s.recorded_bodies.size());
}
BENCHMARK(BM_OffloadedRoundTrips)->Unit(benchmark::kMillisecond);

// The query and both replays in turn, so that a busy machine slows all three
// alike; medians of the per-iteration differences, divided by the steps
// (routing, planning and the run row counted in). Against the bare round
// trips that is everything the engine adds; against the offloaded ones, what
// is left after the model client's thread hand-offs.
void BM_EngineOverheadPerStep(benchmark::State& state) {
  Setup& s = setup();
  std::vector<double> planned, bare, offloaded, over_bare, over_offloaded;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(planned_query(s));
    const double p = ms_since(t);
    replay(s, s.recorded_bodies, state);
    const double b = ms_since(t);
    offloaded_replay(s, s.recorded_bodies, state);
    const double o = ms_since(t);
    planned.push_back(p);
    bare.push_back(b);
    offloaded.push_back(o);
    over_bare.push_back((p - b) / kSteps);
    over_offloaded.push_back((p - o) / kSteps);
  }
  state.counters["planned_ms"] = median(planned);
  state.counters["bare_trips_ms"] = median(bare);
  state.counters["offloaded_trips_ms"] = median(offloaded);
  state.counters["per_step_vs_bare_ms"] = median(over_bare);
  state.counters["per_step_own_ms"] = median(over_offloaded);
}
BENCHMARK(BM_EngineOverheadPerStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
