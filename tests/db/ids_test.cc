#include "db/ids.h"

#include "db/connection.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace kestrune::db {
namespace {

TEST(Snowflake, LayoutCarriesTimeMachineNodeAndSequence) {
  FakeClock clock(1773470570245);  // 2026-03-14T06:42:50.245Z
  IdGenerator gen(1, 1, clock.clock());
  clock.advance_ms(0);
  // Created in this millisecond, so the first id carries sequence 1.
  const int64_t first = gen.next();
  EXPECT_EQ(split_snowflake(first).sequence, 1);
  clock.advance_ms(1);
  const int64_t next_ms = gen.next();
  auto p = split_snowflake(next_ms);
  EXPECT_EQ(p.millis, 1773470570246);
  EXPECT_EQ(p.machine_id, 1);
  EXPECT_EQ(p.node_id, 1);
  EXPECT_EQ(p.sequence, 0);
  EXPECT_EQ(next_ms & 0x21000, 0x21000);
}

TEST(Snowflake, KnownIdForAKnownMillisecond) {
  FakeClock clock(1773470570000);
  IdGenerator gen(1, 1, clock.clock());
  clock.set_wall_ms(1773470570245);
  EXPECT_EQ(gen.next(), 7438474706661019648);
}

TEST(Snowflake, SequenceRisesWithinAMillisecondAndWaitsAfter4096) {
  int64_t now = 5000;
  int reads_after_wrap = 0;
  bool wrapped = false;
  Clock clock{[&] {
                if (wrapped && ++reads_after_wrap == 3) ++now;  // the clock moves on while we spin
                return now;
              },
              [&] { return now; }};
  IdGenerator gen(1, 1, clock);
  std::set<int64_t> seen;
  int64_t prev = 0;
  for (int i = 1; i < 4096; ++i) {
    int64_t id = gen.next();
    ASSERT_EQ(split_snowflake(id).sequence, i);
    ASSERT_GT(id, prev);
    prev = id;
    seen.insert(id);
  }
  wrapped = true;
  const int64_t after = gen.next();
  EXPECT_EQ(split_snowflake(after).sequence, 0);
  EXPECT_EQ(split_snowflake(after).millis, 5001);
  EXPECT_GT(after, prev);
  EXPECT_GE(reads_after_wrap, 3);
}

TEST(Snowflake, ClockSetBackNeverRepeatsAnId) {
  FakeClock clock(10'000);
  IdGenerator gen(1, 1, clock.clock());
  int64_t prev = gen.next();
  // An hour back (NTP, a manual change): ids go on rising from the last time
  // used, without waiting for the clock to catch up; 5000 of them also pass a
  // wrap of the sequence.
  clock.set_wall_ms(10'000 - 3'600'000);
  for (int i = 0; i < 5000; ++i) {
    const int64_t id = gen.next();
    ASSERT_GT(id, prev) << "draw " << i;
    prev = id;
  }
  EXPECT_EQ(split_snowflake(prev).millis, 10'001);
  // Once the clock passes the last time used, ids follow it again.
  clock.set_wall_ms(20'000);
  auto p = split_snowflake(gen.next());
  EXPECT_EQ(p.millis, 20'000);
  EXPECT_EQ(p.sequence, 0);
}

TEST(Snowflake, ProcessesDrawFromDifferentWorkerBits) {
  std::set<std::pair<int32_t, int32_t>> seen;
  for (int64_t pid = 4000; pid < 4000 + 1024; ++pid) {
    const auto bits = process_worker_bits(pid);
    ASSERT_GE(bits.machine_id, 0);
    ASSERT_LT(bits.machine_id, 32);
    ASSERT_LT(bits.node_id, 32);
    seen.emplace(bits.machine_id, bits.node_id);
  }
  EXPECT_EQ(seen.size(), 1024u);  // any 1024 consecutive process ids
  const auto mine = process_worker_bits(::getpid());
  auto p = split_snowflake(IdGenerator::for_this_process()->next());
  EXPECT_EQ(p.machine_id, mine.machine_id);
  EXPECT_EQ(p.node_id, mine.node_id);
}

// A connection opened without a generator draws with this process's worker
// bits: a generator's default bits (1, 1) would be the same in every process.
bool an_opened_connection_draws_with_this_process_bits() {
  const auto mine = process_worker_bits(::getpid());
  auto c = Connection::open_memory();
  if (!c) return false;
  const auto p = split_snowflake(c->next_id());
  return p.machine_id == mine.machine_id && p.node_id == mine.node_id;
}

TEST(Snowflake, AConnectionOpenedWithoutAGeneratorDrawsThisProcesssWorkerBits) {
  const auto defaults = split_snowflake(IdGenerator().next());
  const auto mine = process_worker_bits(::getpid());
  if (mine.machine_id != defaults.machine_id || mine.node_id != defaults.node_id) {
    EXPECT_TRUE(an_opened_connection_draws_with_this_process_bits());
    return;
  }
  // This process's bits happen to be the defaults, which cannot tell the two
  // apart: a child process has other bits.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(an_opened_connection_draws_with_this_process_bits() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kestrune::db
