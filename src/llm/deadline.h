// Racing a call against a timer. The callers' deadlines (routing 5 s, planning
// 90 s, re-ask 60 s) are timers of the run-time: when the timer wins, the call
// is cancelled through its cancellation slot and its late result is dropped.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <variant>

namespace kestrune::llm {

// The call's result, or nothing when `limit` passed first.
template <class T>
boost::asio::awaitable<std::optional<T>> with_deadline(boost::asio::awaitable<T> call,
                                                       std::chrono::steady_clock::duration limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  // The operators keep results in default-constructed slots, which Result lacks.
  auto settle = [](boost::asio::awaitable<T> c) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(c);
  };
  // Named, not temporaries of the co_await expression (g++ 12 destroys those twice).
  auto settled = settle(std::move(call));
  auto expiry = timer.async_wait(boost::asio::use_awaitable);
  auto race = std::move(settled) || std::move(expiry);
  auto first = co_await std::move(race);
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return std::nullopt;
}

}  // namespace kestrune::llm
