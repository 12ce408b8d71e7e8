// Many conversations at once through the one database worker: each stores its
// query, opens a run, writes numbered events with small random pauses,
// stores the answer and closes the run. Nothing may be lost, every run's
// events must have been written in their numbered order, and memory must
// come back to its base line once the work is done.
#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "db/database.h"
#include "db/init.h"
#include "fixtures/temp_dir.h"
#include "process_memory.h"
#include "store_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
  auto run = db.call([&](db::Connection& conn) { return reliability::store_run(conn, out.id, query); });
  if (!run) return;
  out.run = *run;
  for (int seq = 1; seq <= kEventsPerRun; ++seq) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    if (!db.call([&](db::Connection& conn) { return reliability::store_event(conn, out.run, seq, "step"); })) return;
  }
  const std::string answer = "answer " + std::to_string(index) + std::string(4000, 'a');
  if (!db.call([&](db::Connection& conn) { return backend::add_message(conn, out.id, "assistant", answer, false); }))
    return;
  out.ok = static_cast<bool>(db.call([&](db::Connection& conn) {
    return backend::finish_execution_run(conn, out.run, "completed", answer, std::nullopt);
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
  std::printf("load (data store): %d runs in %d waves of %d at once, %d events each, %.2f s; RSS base %zu KiB, "
              "after %zu KiB, peak %zu KiB\n",
              kWaves * kConversations, kWaves, kConversations, kEventsPerRun, secs, base, after,
              reliability::peak_resident_kib());
  // SQLite's page cache may keep growing a little with the file; nothing per run may stay.
  EXPECT_LT(after, base + 16 * 1024) << "memory did not return to its base line";
}

}  // namespace
}  // namespace kestrune
