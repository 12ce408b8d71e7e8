#include "core/offload.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Offload, ResumesOnTheCallersThreadWithTheResult) {
  asio::io_context io;
  std::thread::id worker, resumed;
  int value = 0;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    value = co_await kestrune::offload([&](const std::atomic<bool>&) {
      worker = std::this_thread::get_id();
      return 42;
    });
    resumed = std::this_thread::get_id();
  }, asio::detached);
  io.run();
  EXPECT_EQ(value, 42);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(resumed, std::this_thread::get_id());
}

TEST(Offload, CancellationRaisesTheFlagOfTheRunningJob) {
  asio::io_context io;
  asio::cancellation_signal signal;
  bool saw_cancel = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    saw_cancel = co_await kestrune::offload([](const std::atomic<bool>& cancelled) {
      for (int i = 0; i < 500 && !cancelled; ++i) std::this_thread::sleep_for(2ms);
      return cancelled.load();
    });
  }, asio::bind_cancellation_slot(signal.slot(), asio::detached));
  asio::steady_timer t(io, 20ms);
  t.async_wait([&](auto) { signal.emit(asio::cancellation_type::terminal); });
  io.run();
  EXPECT_TRUE(saw_cancel);
}

TEST(Offload, ExceptionsReachTheAwaitingCoroutine) {
  asio::io_context io;
  std::string caught;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    try {
      co_await kestrune::offload([](const std::atomic<bool>&) -> int { throw std::runtime_error("boom"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
  }, asio::detached);
  io.run();
  EXPECT_EQ(caught, "boom");
}
