// The chat screen in the in-process host over a real database: opening a
// conversation of 1,000 messages (half of them 1 KB structured replies) and
// one of 10,000 (the list renders the latest window of either), one
// keystroke next to them, one new message, and an idle refresh pass; a refresh
// tick during a run; data charts (drawn on their own pool) and what the rest
// of the program waits meanwhile; 100 replies holding 20 charts.
//   build/bench/conversations_bench --benchmark_min_time=0.2
#include "chat_harness.h"

#include "core/offload.h"
#include "screens/conversations/messages/chart_block.h"
#include "screens/conversations/messages/data_chart.h"
#include "screens/conversations/messages/message_window.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kMessages = 1000;
constexpr int kLongHistory = 10000;

// The bubbles a conversation of `n` messages opens with.
size_t opened_bubbles(size_t n) { return std::min(n, screens::conversations::kMessageWindow); }

std::string structured_reply(int i) {
  std::string text = "Reply " + std::to_string(i) + ": ";
  while (text.size() < 1000) text += "the quarter closed higher than planned; ";
  return R"({"status":"completed","messages":[{"message":")" + text + R"(","role":"assistant"}]})";
}

std::string chart_reply(int i) {
  return R"({"status":"completed","messages":[{"message":"Chart )" + std::to_string(i) +
         R"(","role":"assistant"}],"charts":[{"chart_type":"bar","title":"T","labels":["A","B","C"],"data":[)" +
         std::to_string(i) + ",2,3]}]}";
}

// One harness for the whole run: a conversation of 1,000 messages (with 10
// runs and 50 events), an empty one to switch away to, and 100 structured
// replies of which 20 hold a chart.
ChatHarness& harness() {
  static ChatHarness* h = [] {
    auto* x = new ChatHarness();
    x->exec(
        "INSERT INTO conversations (id, title, updated_at) VALUES (1, 'Bench', '2030-01-02 00:00:00'),"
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
    // The newest run (the one the trace shows) has 50 events, the others 5.
    for (int e = 5; e < 50; ++e) {
      sql += "INSERT INTO execution_events (id, run_id, sequence, event_type, status) VALUES (" +
             std::to_string(9500 + e) + ", 5009, " + std::to_string(e) + ", 'planning', 'completed');";
    }
    sql += "INSERT INTO conversations (id, title, updated_at) VALUES (3, 'Charts', '2029-01-01 00:00:00');";
    for (int i = 0; i < 100; ++i) {
      const std::string content =
          i % 5 == 0 ? chart_reply(i) : structured_reply(i).substr(0, 200) + R"(","role":"assistant"}]})";
      sql += "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (" +
             std::to_string(20000 + i) + ", 3, 'assistant', '" + content + "', '2030-01-01 00:00:00');";
    }
    sql += "INSERT INTO conversations (id, title, updated_at) VALUES (4, 'Long', '2028-01-01 00:00:00');";
    for (int i = 0; i < kLongHistory; ++i) {
      sql += "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (" +
             std::to_string(100000 + i) + ", 4, '" + (i % 2 ? "assistant" : "user") + "', 'Message " +
             std::to_string(i) + " of a long history', '2030-01-01 00:00:00');";
    }
    sql += "COMMIT;";
    x->exec(sql);
    x->mount();
    x->wait([&] { return x->host.find_all_by_test_id("conversation-open").size() == 4; });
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
    open(h, "Bench", opened_bubbles(kMessages));
  }
}
BENCHMARK(BM_OpenConversationOf1000)->Unit(benchmark::kMillisecond);

// Ten times the history: the cost must not grow with it.
void BM_OpenConversationOf10000(benchmark::State& state) {
  auto& h = harness();
  for (auto _ : state) {
    state.PauseTiming();
    open(h, "Empty", 0);
    state.ResumeTiming();
    open(h, "Long", opened_bubbles(kLongHistory));
  }
}
BENCHMARK(BM_OpenConversationOf10000)->Unit(benchmark::kMillisecond);

void BM_KeystrokeNext1000(benchmark::State& state) {
  auto& h = harness();
  open(h, "Bench", opened_bubbles(kMessages));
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
  open(h, "Bench", opened_bubbles(kMessages));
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

// The shown run has 50 events; each pass replaces the newest by a new one, so
// a tick brings one new event and the list keeps its length.
void BM_RefreshTickDuringARun(benchmark::State& state) {
  auto& h = harness();
  open(h, "Bench", opened_bubbles(kMessages));
  h.type("draft");
  h.wait([&] { return h.host.find_all_by_test_id("trace-event-card").size() >= 50; });
  static int next = 0;  // across the benchmark's runs
  for (auto _ : state) {
    state.PauseTiming();
    ++next;
    const int seq = 1000 + next;
    h.exec(
        "DELETE FROM execution_events WHERE id >= 100000; INSERT INTO execution_events (id, run_id, sequence, "
        "event_type, status) VALUES (" +
        std::to_string(100000 + next) + ", 5009, " + std::to_string(seq) + ", 'tool_call', 'info')");
    const std::string step = "Step " + std::to_string(seq) + " • ";
    const size_t batches = h.host.batches().size();
    state.ResumeTiming();
    h.host.advance(10s);
    // The patch that shows the new event (a cheap test: the tree is large).
    const bool patched = h.wait([&] { return h.host.batches().size() > batches; });
    state.PauseTiming();
    const bool shown = patched && h.host.find_containing(step);
    state.ResumeTiming();
    if (!shown) {
      const std::string html = h.host.html();
      const size_t at = html.find("Step 10");
      state.SkipWithError((std::to_string(h.scalar("SELECT COUNT(*) FROM execution_events WHERE run_id = 5009")) + " " +
                           std::to_string(h.host.find_all_by_test_id("trace-event-card").size()) + " " +
                           (at == std::string::npos ? std::string("none") : html.substr(at, 40)))
                              .c_str());
      break;
    }
  }
  state.counters["events_shown"] = static_cast<double>(h.host.find_all_by_test_id("trace-event-card").size());
  h.type("");
}
BENCHMARK(BM_RefreshTickDuringARun)->Unit(benchmark::kMillisecond);

// Mount to SVG in the tree, for a chart this process has not drawn before
// (the first chart of the process, which starts the engine, is reported apart).
void BM_DataChartInPage(benchmark::State& state) {
  using namespace screens::conversations;
  ui::TestHost host;
  static int n = 0;  // across the benchmark's runs: every chart is new
  static double first_ms = -1;
  auto one = [&] {
    const std::string content =
        R"({"chart_type":"bar","title":"T","labels":["A","B"],"data":[)" + std::to_string(++n) + ",2]}";
    host.mount(ui::component(ChartBlock, ChartBlockProps{content, 4, false}));
    if (!host.run_until([&] { return bool(host.find_by_test_id("data-chart")); }, 20s)) {
      state.SkipWithError(host.html().c_str());
    }
    host.run_until_settled();
    host.unmount();
  };
  if (first_ms < 0) {
    const auto start = std::chrono::steady_clock::now();
    one();
    first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["first_ms"] = first_ms;
  for (auto _ : state) one();
}
BENCHMARK(BM_DataChartInPage)->Unit(benchmark::kMillisecond);

// A job on the shared pool (a model call) while two charts are drawing.
void BM_PoolWaitWhileChartsDraw(benchmark::State& state) {
  using namespace screens::conversations;
  int n = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    boost::asio::io_context io;
    std::vector<std::optional<DataChartOutcome>> drawn(2);
    for (auto& d : drawn) {
      const std::string content = R"({"labels":["A"],"data":[)" + std::to_string(++n) + "]}";
      auto body = [&d, content]() -> ui::Task<void> { d = co_await render_data_chart(content); };
      boost::asio::co_spawn(io, body(), boost::asio::detached);
    }
    io.run_for(std::chrono::milliseconds(20));  // both draws are under way
    std::chrono::steady_clock::time_point asked;
    std::chrono::duration<double, std::milli> waited{};
    auto model_call = [&]() -> ui::Task<void> {
      asked = std::chrono::steady_clock::now();
      auto job = [&](const std::atomic<bool>&) { waited = std::chrono::steady_clock::now() - asked; };
      co_await offload(std::move(job));
    };
    state.ResumeTiming();
    boost::asio::co_spawn(io, model_call(), boost::asio::detached);
    io.run();
    state.SetIterationTime(waited.count() / 1000.0);
  }
}
BENCHMARK(BM_PoolWaitWhileChartsDraw)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A keystroke while 20 charts are still drawing on their pool.
void BM_KeystrokeWhileChartsDraw(benchmark::State& state) {
  auto& h = harness();
  screens::conversations::forget_data_charts();
  open(h, "Empty", 0);
  open(h, "Charts", 100);
  std::string text;
  for (auto _ : state) {
    text += 'a';
    if (text.size() > 200) text = "a";
    h.type(text);
  }
  state.counters["charts_pending"] = static_cast<double>(h.host.find_all_by_test_id("data-chart-pending").size());
  h.type("");
  h.wait([&] { return h.host.find_all_by_test_id("data-chart").size() == 20; }, 60s);
}
BENCHMARK(BM_KeystrokeWhileChartsDraw)->Unit(benchmark::kMicrosecond);

// 100 structured replies, every fifth with a chart: the texts of the latest
// window, then its charts from the pool.
void BM_OpenRepliesWith20Charts(benchmark::State& state) {
  auto& h = harness();
  double charts_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    open(h, "Empty", 0);
    screens::conversations::forget_data_charts();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    open(h, "Charts", opened_bubbles(100));
    state.PauseTiming();
    // Every fifth reply holds a chart: those of the latest window.
    h.wait([&] { return h.host.find_all_by_test_id("data-chart").size() == opened_bubbles(100) / 5; }, 60s);
    charts_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["charts_ms"] = charts_ms;
  // An idle refresh over the drawn charts draws none.
  const uint64_t drawn = screens::conversations::data_charts_drawn();
  h.host.advance(10s);
  h.settle();
  state.counters["charts_drawn_by_refresh"] = static_cast<double>(screens::conversations::data_charts_drawn() - drawn);
}
BENCHMARK(BM_OpenRepliesWith20Charts)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::testing

BENCHMARK_MAIN();
