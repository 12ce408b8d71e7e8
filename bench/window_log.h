// Reading the program's log in the real-window benchmarks: the program logs,
// at debug level, when each patch batch was painted (monotonic ms) and which
// test ids it set; the benchmarks time what a person sees from those lines.
#pragma once

#include "main/window_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrune::bench {

inline constexpr std::string_view kPainted = "painted batch ";

// The first painted time after `after` (monotonic ms) of a batch that set `mark`, or a negative value.
inline double painted_with(const std::string& log, const std::string& mark, double after) {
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

// The last painted time (monotonic ms) in the log, or a negative value.
inline double last_painted(const std::string& log) {
  const size_t at = log.rfind(kPainted);
  if (at == std::string::npos) return -1;
  const size_t time_at = log.find(" at ", at);
  return time_at == std::string::npos ? -1 : std::atof(log.c_str() + time_at + 4);
}

// Waits until no batch has been painted for `quiet` (or `limit` has passed).
inline void wait_painting_stops(testing::WindowSession& session, std::chrono::milliseconds quiet,
                                std::chrono::milliseconds limit) {
  const double give_up = testing::monotonic_ms() + static_cast<double>(limit.count());
  while (testing::monotonic_ms() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (testing::monotonic_ms() - last_painted(session.out()) >= static_cast<double>(quiet.count())) return;
  }
}

// Starts the program in `session` (KESTRUNE_BENCH_PROGRAM names another build
// to measure, an earlier one for a before-and-after in the same run) and waits
// until the chat is painted and settled; the reason when it is not.
inline std::optional<std::string> open_chat_window(testing::WindowSession& session) {
  if (!session.has_display()) return "Xvfb did not start";
  if (const char* other = std::getenv("KESTRUNE_BENCH_PROGRAM")) {
    session.start_program(other);
  } else {
    session.start_app();
  }
  if (!testing::wait_until([&] { return painted_with(session.out(), "chat-scroll", 0) > 0; },
                           std::chrono::seconds(40))) {
    return "the chat was not painted";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the first frame settles (fonts, the conversation list)
  return std::nullopt;
}

inline constexpr int kComposerX = 800, kComposerY = 665;

// Clicks the composer and types `text` at a quick typist's pace (keys typed
// faster queue in the page, each costing it a frame on a loaded machine, and
// Enter would time that queue), then waits until painting stops.
inline void type_into_composer(testing::WindowSession& session, const std::string& text) {
  session.click(kComposerX, kComposerY);
  session.run_tool({"/usr/bin/xdotool", "type", "--delay", "150", text});
  wait_painting_stops(session, std::chrono::milliseconds(500), std::chrono::seconds(15));
}

// The mean and the largest of a figure over the sends of a run.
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

}  // namespace kestrune::bench
