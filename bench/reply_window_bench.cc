// What a person waits for in the real window after Enter, with a fake model
// server that answers at once (the title model at once or after a while): Enter (xdotool) to the painted user bubble,
// the painted reply bubble and, on the first send, the painted run card that replaces the trace's "No runs yet". The
// times are the page's: the program logs, at debug level, when each patch batch was painted and which test ids it set.
// The first send of a session creates and names its conversation; the later ones go to the same conversation. The text
// is typed at a quick typist's pace and Enter pressed once painting has stopped. KESTRUNE_BENCH_PROGRAM names another
// build of the program to measure (an earlier one, for a before-and-after in the same run).
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The last painted time (monotonic ms) in the log, or a negative value.
double last_painted(const std::string& log) {
  const size_t at = log.rfind(kPainted);
  if (at == std::string::npos) return -1;
  const size_t time_at = log.find(" at ", at);
  return time_at == std::string::npos ? -1 : std::atof(log.c_str() + time_at + 4);
}

// Waits until no batch has been painted for `quiet` (or `limit` has passed).
void wait_painting_stops(WindowSession& session, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const double give_up = monotonic_ms() + static_cast<double>(limit.count());
  while (monotonic_ms() < give_up) {
    std::this_thread::sleep_for(50ms);
    if (monotonic_ms() - last_painted(session.out()) >= static_cast<double>(quiet.count())) return;
  }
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

void BM_EnterToReply(benchmark::State& state) {
  const std::string reply = "Hello from the fake model.";
  Totals user, bubble, trace, first_bubble;
  int logs_kept = 0;
  // The title model's answer time: a local model takes a while to name a conversation.
  const int title_delay_ms = static_cast<int>(state.range(0));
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
    server->on([reply, title_delay_ms](const FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/api/chat") return std::nullopt;
      const std::string system = system_text(r.body);
      if (system.find("concise title generator") != std::string::npos) {
        FakeReply title = FakeReply::chat("Timing The Window");
        title.delay_ms = title_delay_ms;
        return title;
      }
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
    std::vector<double> enters;
    for (int send = 0; send < 4; ++send) {
      session.click(kComposerX, kComposerY);
      // A quick typist's pace: keys typed faster queue in the page (each costs
      // it a frame on a loaded machine), and Enter would time that queue.
      session.run_tool({"/usr/bin/xdotool", "type", "--delay", "150", "Hello there " + std::to_string(send)});
      wait_painting_stops(session, 500ms, 15s);
      const double enter = monotonic_ms();
      enters.push_back(enter);
      session.run_tool({"/usr/bin/xdotool", "key", "Return"});
      const bool done = kestrune::testing::wait_until(
          [&] { return painted_with(session.out(), "assistant-bubble", enter) > 0; }, 20s);
      if (!done) {
        state.SkipWithError("no reply bubble was painted");
        return;
      }
      std::this_thread::sleep_for(1s);  // later batches land in the log
      if (send == 0) {
        // Without a reload of its own the trace waits for the polling loop (10 s at most).
        kestrune::testing::wait_until([&] { return painted_with(session.out(), "trace-run-card", enter) > 0; }, 15s);
      }
      const std::string log = session.out();
      const double b = painted_with(log, "assistant-bubble", enter) - enter;
      (send == 0 ? first_bubble : bubble).add(b);
      if (double t = painted_with(log, "user-bubble", enter); t > 0) user.add(t - enter);
      // Later sends re-render cards that exist already: only the first card is told apart.
      if (double t = painted_with(log, "trace-run-card", enter); t > 0 && send == 0) trace.add(t - enter);
      if (send > 0) state.SetIterationTime(b / 1000.0);
    }
    // The program's log, with the times of Enter, stays in KESTRUNE_BENCH_LOG_DIR when it names a folder.
    if (const char* dir = std::getenv("KESTRUNE_BENCH_LOG_DIR")) {
      std::ofstream log(std::filesystem::path(dir) / ("reply-" + std::to_string(++logs_kept) + ".log"));
      for (size_t i = 0; i < enters.size(); ++i)
        log << "Enter " << i << " at " << std::fixed << enters[i] << " ms (monotonic)\n";
      log << session.out();
    }
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
    server->stop();
  }
  user.report(state, "enter_to_user_bubble");
  first_bubble.report(state, "enter_to_reply_first_send");
  bubble.report(state, "enter_to_reply");
  trace.report(state, "enter_to_first_trace_row");
}
BENCHMARK(BM_EnterToReply)
    ->ArgName("title_ms")
    ->Arg(0)
    ->Arg(800)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
