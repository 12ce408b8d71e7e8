/*
 * Measures how late an executor runs its work: a thread posts a timestamped probe, and the probe,
 * once run, records its delay and reports it when over the threshold. The pending flag hands the
 * turn from one side to the other.
 */
#include "core/stall_watch.h"

#include <boost/asio/post.hpp>

#include <memory>

namespace kestrune {

// thread_ is declared last, so the fields loop() reads are set before the thread starts.
StallWatch::StallWatch(boost::asio::io_context& io, std::chrono::milliseconds threshold,
                       std::function<void(std::chrono::milliseconds)> report)
    : io_(io), threshold_(threshold), report_(std::move(report)), thread_([this] { loop(); }) {}

StallWatch::~StallWatch() {
  stop_.store(true);
  thread_.join();
}

void StallWatch::loop() {
  using clock = std::chrono::steady_clock;
  // Shared with the probes: a probe still queued when the watch stops does
  // nothing (destroy the watch once its executor has stopped running).
  struct Shared {
    std::atomic<bool> alive{true};
  };
  auto shared = std::make_shared<Shared>();
  while (!stop_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // One probe at a time: during a long step the thread only sleeps, so one stall gives one
    // report.
    if (probe_pending_.load()) continue;
    probe_pending_.store(true);
    const auto posted = clock::now();
    boost::asio::post(io_, [this, shared, posted] {
      if (!shared->alive.load()) return;
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - posted);
      if (delay.count() > worst_us_.load()) worst_us_.store(delay.count());
      if (delay > threshold_ && report_) report_(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
      probe_pending_.store(false);
    });
  }
  shared->alive.store(false);
}

}  // namespace kestrune
