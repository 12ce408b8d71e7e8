// Snowflake row ids: 42 bits of milliseconds since the Unix epoch, 5 bits of
// machine id, 5 bits of node id and a 12-bit sequence within the millisecond.
// One generator serves every copy of a database handle; draws are serialised
// by its mutex, which is held for one id at most (including the wait for the
// next millisecond after 4096 ids in one). Ids only ever rise, also when the
// wall clock is set back. Several processes may share one database file, so
// the program's generator takes its machine and node bits from the process id:
// processes running at the same time draw from different sequences.
#pragma once

#include "core/clock.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrune::db {

class IdGenerator {
 public:
  explicit IdGenerator(int32_t machine_id = 1, int32_t node_id = 1, Clock clock = Clock::system());
  // Machine and node bits from this process's id.
  static std::shared_ptr<IdGenerator> for_this_process(Clock clock = Clock::system());

  int64_t next();

 private:
  std::mutex mu_;
  Clock clock_;
  int64_t last_ms_;
  int32_t machine_id_;
  int32_t node_id_;
  uint16_t sequence_ = 0;
};

struct SnowflakeParts {
  int64_t millis;
  int32_t machine_id;
  int32_t node_id;
  int32_t sequence;
};
SnowflakeParts split_snowflake(int64_t id);

// The ten worker bits of a process: the low ten bits of its id, so that
// processes started close together never share them.
struct WorkerBits {
  int32_t machine_id;
  int32_t node_id;
};
WorkerBits process_worker_bits(int64_t pid);

}  // namespace kestrune::db
