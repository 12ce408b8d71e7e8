// Flags long steps on an executor: a watcher thread posts a probe, waits for
// it to run and posts the next one a few milliseconds later. A probe that ran
// more than `threshold` after it was posted means a handler held the
// executor about that long; `report` is called (on the executor) with the
// delay. Used in checked builds on the app executor, which must never block.
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrune {

class StallWatch {
 public:
  StallWatch(boost::asio::io_context& io, std::chrono::milliseconds threshold,
             std::function<void(std::chrono::milliseconds)> report);
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // The longest delay seen so far.
  std::chrono::microseconds worst() const { return std::chrono::microseconds(worst_us_.load()); }

 private:
  void loop();
  boost::asio::io_context& io_;
  std::chrono::milliseconds threshold_;
  std::function<void(std::chrono::milliseconds)> report_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> probe_pending_{false};
  std::atomic<int64_t> worst_us_{0};
  std::thread thread_;
};

}  // namespace kestrune
