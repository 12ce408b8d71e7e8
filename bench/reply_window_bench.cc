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
#include "window_log.h"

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
using kestrune::bench::painted_with;
using kestrune::bench::Totals;
using kestrune::testing::FakeModelServer;
using kestrune::testing::FakeReply;
using kestrune::testing::FakeRequest;
using kestrune::testing::monotonic_ms;
using kestrune::testing::WindowSession;

std::string system_text(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("messages") || !j["messages"].is_array()) return {};
  for (const auto& m : j["messages"]) {
    if (m.is_object() && m.value("role", "") == "system") return m.value("content", "");
  }
  return {};
}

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
    if (auto failed = kestrune::bench::open_chat_window(session)) {
      state.SkipWithError(failed->c_str());
      return;
    }
    std::vector<double> enters;
    for (int send = 0; send < 4; ++send) {
      kestrune::bench::type_into_composer(session, "Hello there " + std::to_string(send));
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
