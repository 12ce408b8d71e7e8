#include "db/ids.h"

#include <unistd.h>

#include <thread>

namespace kestrune::db {

namespace {
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}
}  // namespace

IdGenerator::IdGenerator(int32_t machine_id, int32_t node_id, Clock clock)
    : clock_(std::move(clock)), last_ms_(clock_.wall_ms()), machine_id_(machine_id), node_id_(node_id) {}

std::shared_ptr<IdGenerator> IdGenerator::for_this_process(Clock clock) {
  const auto bits = process_worker_bits(static_cast<int64_t>(::getpid()));
  return std::make_shared<IdGenerator>(bits.machine_id, bits.node_id, std::move(clock));
}

WorkerBits process_worker_bits(int64_t pid) {
  return {static_cast<int32_t>((pid >> 5) & 0x1F), static_cast<int32_t>(pid & 0x1F)};
}

int64_t IdGenerator::next() {
  std::lock_guard lock(mu_);
  sequence_ = static_cast<uint16_t>((sequence_ + 1) % 4096);
  int64_t now = clock_.wall_ms();
  if (now > last_ms_) {
    last_ms_ = now;
    sequence_ = 0;
  } else if (sequence_ == 0) {
    if (now == last_ms_) {
      // 4096 ids in this millisecond: wait for the clock to move on.
      while ((now = clock_.wall_ms()) <= last_ms_) cpu_relax();
      last_ms_ = now;
    } else {
      // The clock was set back: never go below the last time used (ids would
      // repeat), and never wait for the clock to catch up (that may be hours).
      ++last_ms_;
    }
  }
  const uint64_t id = (static_cast<uint64_t>(last_ms_) << 22) | (static_cast<uint64_t>(machine_id_ & 0x1F) << 17) |
                      (static_cast<uint64_t>(node_id_ & 0x1F) << 12) | sequence_;
  return static_cast<int64_t>(id);
}

SnowflakeParts split_snowflake(int64_t id) {
  const auto u = static_cast<uint64_t>(id);
  return {static_cast<int64_t>(u >> 22), static_cast<int32_t>((u >> 17) & 0x1F), static_cast<int32_t>((u >> 12) & 0x1F),
          static_cast<int32_t>(u & 0xFFF)};
}

}  // namespace kestrune::db
