// Many conversations at once through the one database worker: each stores its
// query, opens a run, writes numbered events with small random pauses,
// stores the answer and closes the run. Nothing may be lost, every run's
// events must have been written in their numbered order, and memory must
// come back to its base line once the work is done.
#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "db/database.h"
#include "engine/event_logger.h"
#include "engine/run_record.h"
#include "fixtures/temp_dir.h"
#include "process_memory.h"
#include "startup/init.h"

#include "engine/engine_entry.h"
#include "engine/structured_result.h"
#include "engine_harness.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

struct Conversation {
  int64_t id = 0;
  int64_t run = 0;
  bool ok = false;
};

constexpr int kConversations = 50;
constexpr int kEventsPerRun = 40;

void one_conversation(const db::Database& db, int index, Conversation& out) {
  std::mt19937 rng(static_cast<unsigned>(index));
  std::uniform_int_distribution<int> pause_us(0, 2000);
  auto c = db.call([&](db::Connection& conn) { return backend::create_conversation(conn, "load"); });
  if (!c) return;
  out.id = *c;
  const std::string query = "query " + std::to_string(index) + std::string(2000, 'q');
  if (!db.call([&](db::Connection& conn) { return backend::add_message(conn, out.id, "user", query, false); })) return;
  out.run = db.next_id();
  if (!db.call([&](db::Connection& conn) { return backend::insert_execution_run(conn, out.run, out.id, query); }))
    return;
  for (int seq = 1; seq <= kEventsPerRun; ++seq) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    const backend::ExecutionEventRecord event{
        .run_id = out.run, .sequence = seq, .event_type = "step", .status = "info"};
    if (!db.call([&](db::Connection& conn) { return backend::insert_execution_event(conn, event); })) return;
  }
  const std::string answer = "answer " + std::to_string(index) + std::string(4000, 'a');
  if (!db.call([&](db::Connection& conn) { return backend::add_message(conn, out.id, "assistant", answer, false); }))
    return;
  out.ok = static_cast<bool>(db.call([&](db::Connection& conn) {
    return backend::finish_execution_run(conn, out.run, backend::RunStatus::completed, answer, std::nullopt);
  }));
}

// One wave of concurrent conversations; returns them when all have finished.
std::vector<Conversation> wave(const db::Database& db) {
  std::vector<Conversation> convs(kConversations);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConversations; ++i) threads.emplace_back(one_conversation, std::cref(db), i, std::ref(convs[i]));
  for (auto& t : threads) t.join();
  return convs;
}

void expect_complete(const db::Database& db, const std::vector<Conversation>& convs) {
  for (const auto& c : convs) {
    ASSERT_TRUE(c.ok) << "conversation " << c.id;
    auto events = db.call([&](db::Connection& conn) { return backend::list_execution_events(conn, c.run); });
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), static_cast<size_t>(kEventsPerRun)) << "run " << c.run;
    // Row ids grow with time, so id order is write order: it must be the numbered order.
    auto by_id = *events;
    std::sort(by_id.begin(), by_id.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (int i = 0; i < kEventsPerRun; ++i) ASSERT_EQ(by_id[i].sequence, i + 1) << "run " << c.run;
    auto msgs = db.call([&](db::Connection& conn) { return backend::load_messages(conn, c.id); });
    ASSERT_TRUE(msgs);
    ASSERT_EQ(msgs->size(), 2u);
    EXPECT_EQ((*msgs)[0].role, "user");
    EXPECT_EQ((*msgs)[1].role, "assistant");
    auto run = db.call([&](db::Connection& conn) { return backend::latest_execution_run(conn, c.id); });
    ASSERT_TRUE(run && *run);
    EXPECT_EQ((*run)->status, "completed");
  }
}

TEST(Load, FiftyConversationsAtOnceLoseNothingAndGiveMemoryBack) {
  testing::TempDir dir;
  db::InitOptions options;
  options.database_file = dir / "kestrune.db";
  options.list_models = [] { return std::vector<std::string>{}; };
  auto db = db::init_database(options);
  ASSERT_TRUE(db) << db.error().to_string();
  // A first wave warms caches and the allocator; its end is the base line.
  expect_complete(*db, wave(*db));
  const size_t base = reliability::resident_kib_trimmed();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kWaves = 4;
  for (int w = 0; w < kWaves; ++w) expect_complete(*db, wave(*db));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t after = reliability::resident_kib_trimmed();
  std::printf(
      "load (data store): %d runs in %d waves of %d at once, %d events each, %.2f s; RSS base %zu KiB, "
      "after %zu KiB, peak %zu KiB\n",
      kWaves * kConversations, kWaves, kConversations, kEventsPerRun, secs, base, after,
      reliability::peak_resident_kib());
  // SQLite's page cache may keep growing a little with the file; nothing per run may stay.
  if (reliability::kResidentSetIsMeaningful) {
    EXPECT_LT(after, base + 16 * 1024) << "memory did not return to its base line";
  }
}

constexpr const char* kDirectDecision =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Load."})";

struct EngineRun {
  int64_t conversation = 0;
  std::string query;
  std::optional<std::string> answer;
};

// One wave of concurrent queries through process_user_query on one executor
// thread; the model calls run on that thread's event loop.
void engine_wave(testing::EngineHarness& h, std::vector<EngineRun>& runs) {
  boost::asio::io_context io;
  for (auto& r : runs) {
    auto query =
        engine::process_user_query(h.db(), llm::Client(h.server().base_url()), r.query, r.conversation, h.options());
    boost::asio::co_spawn(io, std::move(query), [&r](std::exception_ptr e, std::string answer) {
      if (!e) r.answer = std::move(answer);
    });
  }
  io.run();
}

TEST(Load, FiftyEngineRunsAtOnceAgainstASlowModelServer) {
  std::mutex rng_mu;  // before the harness: its server calls the answer below
  std::mt19937 rng(7);
  testing::EngineHarness h;
  h.answer_router(testing::FakeReply::chat(kDirectDecision));
  // Each chat answer echoes its query after a small random pause, so crossed
  // answers between runs would show.
  h.answer_chat([&](const testing::Json& body) {
    testing::FakeReply reply =
        testing::FakeReply::chat("Answer to " + testing::last_message(body).value("content", ""));
    std::lock_guard lock(rng_mu);
    reply.delay_ms = static_cast<int>(rng() % 40);
    return reply;
  });
  auto make_wave = [&](int wave) {
    std::vector<EngineRun> runs(kConversations);
    for (int i = 0; i < kConversations; ++i) {
      runs[i].conversation = h.conversation();
      runs[i].query = "question " + std::to_string(wave) + "-" + std::to_string(i);
      h.message(runs[i].conversation, "user", runs[i].query);
    }
    return runs;
  };
  auto check_wave = [&](const std::vector<EngineRun>& runs) {
    for (const auto& r : runs) {
      ASSERT_TRUE(r.answer.has_value()) << r.query;
      auto response = engine::deserialize_structured_response(*r.answer);
      ASSERT_TRUE(response) << *r.answer;
      ASSERT_EQ(response->messages.size(), 1u) << *r.answer;
      EXPECT_EQ(response->messages[0].message, "Answer to " + r.query);
      auto run = h.db().call([&](db::Connection& c) { return backend::latest_execution_run(c, r.conversation); });
      ASSERT_TRUE(run && *run);
      EXPECT_EQ((*run)->status, "completed");
      EXPECT_EQ((*run)->final_response, *r.answer);
      auto events = h.events((*run)->id);
      ASSERT_EQ(events.size(), 3u) << r.query;
      std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
      for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].sequence, static_cast<int64_t>(i + 1));
    }
  };
  {
    auto warm = make_wave(0);
    engine_wave(h, warm);
    check_wave(warm);
  }
  const size_t base = reliability::resident_kib_trimmed();
  constexpr int kWaves = 3;
  double secs = 0;
  for (int w = 1; w <= kWaves; ++w) {
    auto runs = make_wave(w);
    const auto start = std::chrono::steady_clock::now();
    engine_wave(h, runs);
    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check_wave(runs);
  }
  const size_t after = reliability::resident_kib_trimmed();
  std::printf(
      "load (engine): %d runs in %d waves of %d at once, %.2f s in the engine; RSS base %zu KiB, after %zu "
      "KiB, peak %zu KiB\n",
      kWaves * kConversations, kWaves, kConversations, secs, base, after, reliability::peak_resident_kib());
  if (reliability::kResidentSetIsMeaningful) {
    EXPECT_LT(after, base + 16 * 1024) << "memory did not return to its base line";
  }
}

}  // namespace
}  // namespace kestrune
