// The real window after a run that makes a file: from the moment the engine
// closes the run (its debug line "execution run N closed at T ms") to the
// painted artifact card in the chat's recent-artifacts panel, with a fake
// model server that answers at once. The reply plans one office step whose
// first turn calls document_writer for a small CSV; the run records the file
// as its artifact when it closes. A build without that debug line is timed
// from the final synthesis answer, just before the close (also reported for
// every build). Times are monotonic ms:
// the page logs when each patch batch was painted and which test ids it set.
// KESTRUNE_BENCH_PROGRAM names another build of the program to measure (an
// earlier one, for a before-and-after in the same run).
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"
#include "window_log.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kestrune::bench::painted_with;
using kestrune::bench::Totals;
using kestrune::bench::wait_painting_stops;
using kestrune::testing::FakeModelServer;
using kestrune::testing::FakeReply;
using kestrune::testing::FakeRequest;
using kestrune::testing::monotonic_ms;
using kestrune::testing::WindowSession;

constexpr int kSends = 3;
constexpr std::string_view kClosed = " closed at ";

bool has(const std::string& body, std::string_view what) { return body.find(what) != std::string::npos; }

// When the server last sent the final synthesis (monotonic ms): the run
// closes right after it. Builds that do not log the close are timed from it.
std::atomic<double> final_answered{-1};

// Answers by what the engine sends, as the planned-query benchmark does.
std::optional<FakeReply> answer(const FakeRequest& r) {
  if (r.path != "/api/chat") return std::nullopt;
  const std::string& b = r.body;
  if (has(b, "concise title generator")) return FakeReply::chat("Timing The Artifact");
  if (has(b, "You are the Kestrune Router")) {
    return FakeReply::chat(
        R"({"route":"multi_step","domain":"office","personality_mode":"orchestrator","reason":"a file"})");
  }
  if (has(b, "COORDINATION PROTOCOL")) return FakeReply::chat(R"([["office","write the numbers as a csv file"]])");
  if (has(b, "TRUTH CONTRACT")) {
    return FakeReply::chat(
        R"({"tool":"document_writer","input":{"format":"csv","headers":["n","square"],"data":[[1,1],[2,4],[3,9]]}})");
  }
  if (has(b, "ARCHITECTURE V3.6")) {
    final_answered = monotonic_ms();
    return FakeReply::chat(R"({"message":"The csv file is written."})");
  }
  return FakeReply::chat("Done.");
}

// The time of the first run close logged after `after` (monotonic ms), or a negative value.
double run_closed(const std::string& log, double after) {
  for (size_t at = log.find(kClosed); at != std::string::npos; at = log.find(kClosed, at + 1)) {
    const size_t line = log.rfind('\n', at);
    const size_t run = log.find("execution run ", line == std::string::npos ? 0 : line + 1);
    if (run == std::string::npos || run > at) continue;
    const double t = std::atof(log.c_str() + at + kClosed.size());
    if (t > after) return t;
  }
  return -1;
}

void BM_RunClosedToArtifactCard(benchmark::State& state) {
  Totals from_close, from_answer, enter_to_close;
  for (auto _ : state) {
    kestrune::testing::TempDir tmp;
    std::optional<FakeModelServer> server;
    try {
      server.emplace(11434);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    server->set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
    server->on(answer);
    WindowSession session(tmp.path());
    if (auto failed = kestrune::bench::open_chat_window(session)) {
      state.SkipWithError(failed->c_str());
      return;
    }
    double session_ms = 0;
    for (int send = 0; send < kSends; ++send) {
      kestrune::bench::type_into_composer(session, "Make the csv of squares " + std::to_string(send));
      const double enter = monotonic_ms();
      final_answered = -1;
      session.run_tool({"/usr/bin/xdotool", "key", "Return"});
      if (!kestrune::testing::wait_until([&] { return final_answered > 0; }, 30s)) {
        state.SkipWithError("the final synthesis was not asked");
        return;
      }
      const double answered = final_answered;
      if (!kestrune::testing::wait_until([&] { return painted_with(session.out(), "artifact-card", answered) > 0; },
                                         20s)) {
        state.SkipWithError("no artifact card was painted after the run");
        return;
      }
      const std::string log = session.out();
      const double painted = painted_with(log, "artifact-card", answered);
      from_answer.add(painted - answered);
      if (const double close = run_closed(log, enter); close > 0) {
        from_close.add(painted - close);
        enter_to_close.add(close - enter);
      }
      session_ms += painted - answered;
      wait_painting_stops(session, 500ms, 15s);
    }
    state.SetIterationTime(session_ms / kSends / 1000.0);
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
    server->stop();
  }
  from_close.report(state, "run_closed_to_artifact_card");
  from_answer.report(state, "final_answer_to_artifact_card");
  enter_to_close.report(state, "enter_to_run_closed");
}
BENCHMARK(BM_RunClosedToArtifactCard)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
