// What a person waits for in the real window after Enter, with an instant
// fake model server: Enter (xdotool) to the painted user bubble, the painted
// reply bubble, the painted run card in the trace, and the painted artifact
// card of a run that names a file it made. The times are the page's: the
// program logs, at debug level, when each patch batch was painted and which
// test ids it set. The first send of a session creates and names its
// conversation; the later ones go to the same conversation.
// KESTRUNE_BENCH_PROGRAM names another build of the program to measure (an
// earlier one, for a before-and-after in the same run).
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kestrune::testing::FakeModelServer;
using kestrune::testing::FakeReply;
using kestrune::testing::FakeRequest;
using kestrune::testing::WindowSession;

constexpr int kComposerX = 800, kComposerY = 665;
constexpr std::string_view kPainted = "painted batch ";

std::string system_text(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("messages") || !j["messages"].is_array()) return {};
  for (const auto& m : j["messages"]) {
    if (m.is_object() && m.value("role", "") == "system") return m.value("content", "");
  }
  return {};
}

// The first painted time after `after` (monotonic ms) of a batch that set `mark`, or a negative value.
double painted_with(const std::string& log, const std::string& mark, double after) {
  for (size_t at = log.find(kPainted); at != std::string::npos; at = log.find(kPainted, at + 1)) {
    const size_t time_at = log.find(" at ", at);
    const size_t line_end = log.find('\n', at);
    if (time_at == std::string::npos || time_at > line_end) continue;
    const double t = std::atof(log.c_str() + time_at + 4);
    if (t <= after) continue;
    const size_t sets = log.find("; sets ", time_at);
    if (sets == std::string::npos || sets > line_end) continue;
    const std::string marks = "," + log.substr(sets + 7, line_end - sets - 7) + ",";
    if (marks.find("," + mark + ",") != std::string::npos) return t;
  }
  return -1;
}

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Totals {
  double sum = 0, max = 0;
  int n = 0;
  void add(double v) {
    sum += v;
    max = std::max(max, v);
    ++n;
  }
  void report(benchmark::State& state, const std::string& name) const {
    if (n == 0) return;
    state.counters[name + "_ms"] = sum / n;
    state.counters[name + "_max_ms"] = max;
  }
};

// `reply` is the chat model's answer to every send of the session.
void run_sends(benchmark::State& state, const std::string& reply, bool with_artifact) {
  Totals user, bubble, trace, artifact, first_bubble;
  for (auto _ : state) {
    kestrune::testing::TempDir tmp;
    if (with_artifact) tmp.write("assets/exports/report_20300101_100000.txt", "totals\n");
    std::optional<FakeModelServer> server;
    try {
      server.emplace(11434);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    server->set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
    server->on([reply](const FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/api/chat") return std::nullopt;
      const std::string system = system_text(r.body);
      if (system.find("concise title generator") != std::string::npos) return FakeReply::chat("Timing The Window");
      if (system.rfind("You are the Kestrune Router", 0) == 0) {
        return FakeReply::chat(
            R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"A greeting."})");
      }
      return FakeReply::chat(reply);
    });
    WindowSession session(tmp.path());
    if (!session.has_display()) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    if (const char* other = std::getenv("KESTRUNE_BENCH_PROGRAM")) {
      session.start_program(other);
    } else {
      session.start_app();
    }
    if (!kestrune::testing::wait_until([&] { return painted_with(session.out(), "chat-scroll", 0) > 0; }, 40s)) {
      state.SkipWithError("the chat was not painted");
      return;
    }
    std::this_thread::sleep_for(2s);  // the first frame settles (fonts, the conversation list)
    for (int send = 0; send < 4; ++send) {
      session.click(kComposerX, kComposerY);
      session.run_tool({"/usr/bin/xdotool", "type", "--delay", "20", "Hello there " + std::to_string(send)});
      std::this_thread::sleep_for(300ms);
      const double enter = monotonic_ms();
      session.run_tool({"/usr/bin/xdotool", "key", "Return"});
      const bool done = kestrune::testing::wait_until(
          [&] {
            const std::string log = session.out();
            return painted_with(log, "assistant-bubble", enter) > 0 &&
                   (!with_artifact || painted_with(log, "artifact-card", enter) > 0);
          },
          20s);
      if (!done) {
        state.SkipWithError("no reply bubble was painted");
        return;
      }
      std::this_thread::sleep_for(1s);  // later batches (the trace's) land in the log
      const std::string log = session.out();
      const double b = painted_with(log, "assistant-bubble", enter) - enter;
      (send == 0 ? first_bubble : bubble).add(b);
      if (double t = painted_with(log, "user-bubble", enter); t > 0) user.add(t - enter);
      if (double t = painted_with(log, "trace-run-card", enter); t > 0) trace.add(t - enter);
      if (with_artifact) artifact.add(painted_with(log, "artifact-card", enter) - enter);
      if (send > 0) state.SetIterationTime(b / 1000.0);
    }
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
    server->stop();
  }
  user.report(state, "enter_to_user_bubble");
  first_bubble.report(state, "enter_to_reply_first_send");
  bubble.report(state, "enter_to_reply");
  trace.report(state, "enter_to_trace_row");
  artifact.report(state, "enter_to_artifact_card");
}

void BM_EnterToReply(benchmark::State& state) { run_sends(state, "Hello from the fake model.", false); }
BENCHMARK(BM_EnterToReply)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reply names a report the run made, which the run records as its artifact.
void BM_EnterToArtifactCard(benchmark::State& state) {
  run_sends(state, "Report saved. [[ATTACH_FILE:assets/exports/report_20300101_100000.txt]]", true);
}
BENCHMARK(BM_EnterToArtifactCard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
