/*
 * Checks how offload moves a blocking job to another thread and brings its outcome back to the
 * awaiting coroutine. Each test spawns a coroutine on its own io_context and calls run(), which
 * returns once the coroutine has ended, so the captured locals are read only after that.
 */
#include "core/offload.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Offload, ResumesOnTheCallersThreadWithTheResult) {
  asio::io_context io;
  std::thread::id worker, resumed;
  int value = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        value = co_await kestrune::offload([&](const std::atomic<bool>&) {
          worker = std::this_thread::get_id();
          return 42;
        });
        resumed = std::this_thread::get_id();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(value, 42);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(resumed, std::this_thread::get_id());
}

// Either kind of cancellation raises the running job's flag; a terminal one
// abandons the coroutine, which ends as the job returns, while after a
// partial one it goes on with the job's result.
TEST(Offload, CancellationRaisesTheFlagOfTheRunningJob) {
  struct Case {
    asio::cancellation_type type;
    bool goes_on;
  };
  const Case cases[] = {
      {asio::cancellation_type::terminal, false},
      {asio::cancellation_type::partial, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    asio::io_context io;
    asio::cancellation_signal signal;
    std::atomic<bool> job_saw_cancel{false};
    bool went_on = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // A spawned coroutine reacts only to terminal cancellation by default; without this line
          // the partial signal would be filtered out and never reach the job.
          co_await asio::this_coro::reset_cancellation_state(asio::enable_partial_cancellation());
          auto job = [&job_saw_cancel](const std::atomic<bool>& cancelled) {
            // At most 5000 waits of 2 ms, about ten seconds, so a flag that is never raised fails
            // the test instead of hanging it.
            for (int i = 0; i < 5000 && !cancelled; ++i) std::this_thread::sleep_for(2ms);
            job_saw_cancel = cancelled.load();
            return cancelled.load();
          };
          // The job returns true once cancelled, so went_on turns true only if the coroutine
          // resumes and makes this assignment; an abandoned one leaves it false.
          went_on = co_await kestrune::offload(std::move(job));
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    // The delay lets the job start first. The timer shares the io_context, so the signal is
    // emitted on the coroutine's own thread, as cancellation signals are not thread-safe.
    asio::steady_timer t(io, 20ms);
    t.async_wait([&](auto) { signal.emit(c.type); });
    io.run();
    EXPECT_TRUE(job_saw_cancel);
    EXPECT_EQ(went_on, c.goes_on);
  }
}

TEST(Offload, ExceptionsReachTheAwaitingCoroutine) {
  asio::io_context io;
  std::string caught;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        try {
          // The return type is spelled out because a lambda that only throws would be deduced as
          // void.
          co_await kestrune::offload([](const std::atomic<bool>&) -> int { throw std::runtime_error("boom"); });
        } catch (const std::exception& e) {
          caught = e.what();
        }
      },
      asio::detached);
  io.run();
  EXPECT_EQ(caught, "boom");
}
