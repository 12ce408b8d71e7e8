#include "core/offload.h"

#include <algorithm>
#include <thread>

namespace kestrune {

boost::asio::thread_pool& blocking_pool() {
  // Small on purpose: it serves HTTP transfers and child-process waits.
  static boost::asio::thread_pool pool(std::clamp(std::thread::hardware_concurrency(), 4u, 8u));
  return pool;
}

}  // namespace kestrune
