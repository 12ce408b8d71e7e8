// Snowflake row ids: 42 bits of milliseconds since the Unix epoch, 5 bits of
// machine id, 5 bits of node id and a 12-bit sequence within the millisecond.
// One generator serves every copy of a database handle; draws are serialised
// by its mutex, which is held for one id at most (including the wait for the
// next millisecond after 4096 ids in one).
#pragma once

#include "core/clock.h"

#include <cstdint>
#include <mutex>

namespace kestrune::db {

class IdGenerator {
 public:
  explicit IdGenerator(int32_t machine_id = 1, int32_t node_id = 1, Clock clock = Clock::system());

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

}  // namespace kestrune::db
