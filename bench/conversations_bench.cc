// The chat screen in the in-process host over a real database: opening a
// conversation of 1,000 messages (half of them 1 KB structured replies), one
// keystroke next to them, one new message, and an idle refresh pass.
//   build/bench/conversations_bench --benchmark_min_time=0.2
#include "chat_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kMessages = 1000;

std::string structured_reply(int i) {
  std::string text = "Reply " + std::to_string(i) + ": ";
  while (text.size() < 1000) text += "the quarter closed higher than planned; ";
  return R"({"status":"completed","messages":[{"message":")" + text + R"(","role":"assistant"}]})";
}

// One harness for the whole run: a conversation of 1,000 messages (with 10
// runs and 50 events) and an empty one to switch away to.
ChatHarness& harness() {
  static ChatHarness* h = [] {
    auto* x = new ChatHarness();
    x->exec("INSERT INTO conversations (id, title, updated_at) VALUES (1, 'Bench', '2030-01-02 00:00:00'),"
            " (2, 'Empty', '2030-01-01 00:00:00')");
    std::string sql = "BEGIN;";
    for (int i = 0; i < kMessages; ++i) {
      const bool reply = i % 2 == 1;
      std::string content = reply ? structured_reply(i) : "Question number " + std::to_string(i);
      std::string quoted;
      for (char c : content) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      sql += "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (" +
             std::to_string(100 + i) + ", 1, '" + (reply ? "assistant" : "user") + "', '" + quoted +
             "', '2030-01-01 00:00:00');";
    }
    for (int r = 0; r < 10; ++r) {
      sql += "INSERT INTO execution_runs (id, conversation_id, user_query, status, started_at) VALUES (" +
             std::to_string(5000 + r) + ", 1, 'q', 'completed', '2030-01-01 00:00:0" + std::to_string(r) + "');";
      for (int e = 0; e < 5; ++e) {
        sql += "INSERT INTO execution_events (id, run_id, sequence, event_type, status) VALUES (" +
               std::to_string(9000 + r * 10 + e) + ", " + std::to_string(5000 + r) + ", " + std::to_string(e) +
               ", 'planning', 'completed');";
      }
    }
    sql += "COMMIT;";
    x->exec(sql);
    x->mount();
    x->wait([&] { return x->host.find_all_by_test_id("conversation-open").size() == 2; });
    return x;
  }();
  return *h;
}

void open(ChatHarness& h, const char* title, size_t bubbles) {
  for (auto& r : h.host.find_all_by_test_id("conversation-open")) {
    const std::string t = r.text();
    if (t.size() >= std::strlen(title) && t.substr(t.size() - std::strlen(title)) == title) r.click();
  }
  h.wait([&] {
    return h.host.find_all_by_test_id("user-row").size() + h.host.find_all_by_test_id("assistant-row").size() ==
           bubbles;
  });
}

void BM_OpenConversationOf1000(benchmark::State& state) {
  auto& h = harness();
  for (auto _ : state) {
    state.PauseTiming();
    open(h, "Empty", 0);
    state.ResumeTiming();
    open(h, "Bench", kMessages);
  }
}
BENCHMARK(BM_OpenConversationOf1000)->Unit(benchmark::kMillisecond);

void BM_KeystrokeNext1000(benchmark::State& state) {
  auto& h = harness();
  open(h, "Bench", kMessages);
  std::string text;
  for (auto _ : state) {
    text += 'a';
    if (text.size() > 200) text = "a";
    h.type(text);
  }
  h.type("");
}
BENCHMARK(BM_KeystrokeNext1000)->Unit(benchmark::kMicrosecond);

void BM_IdleRefreshPass(benchmark::State& state) {
  auto& h = harness();
  open(h, "Bench", kMessages);
  h.type("draft");  // hides the animated placeholder, whose typing patches on its own
  h.settle();
  const size_t before = h.host.batches().size();
  for (auto _ : state) {
    h.host.advance(10s);
    h.settle();
  }
  // Patch batches sent by all the passes: none when nothing changed.
  state.counters["patch_batches"] = static_cast<double>(h.host.batches().size() - before);
  h.type("");
}
BENCHMARK(BM_IdleRefreshPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::testing

BENCHMARK_MAIN();
