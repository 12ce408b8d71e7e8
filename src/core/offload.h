// Blocking work off the app executor: `co_await offload(f)` runs
// f(const std::atomic<bool>& cancelled) on a small shared thread pool and
// resumes the awaiting coroutine on its own executor with f's result. When the
// awaiting coroutine is cancelled (Asio cancellation slot), the flag is raised
// so that f can end early (curl's progress callback, a child's wait loop); the
// coroutine still resumes only once f has returned, and an abandoned one ends
// there (core/abandoned.h).
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/abandoned.h"
#include "core/job_outcome.h"
#include "core/jobs_in_flight.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace kestrune {

boost::asio::thread_pool& blocking_pool();

// The same on another pool (work that must not take the shared pool's threads).
template <class F>
auto offload_on(boost::asio::thread_pool& pool, F f)
    -> boost::asio::awaitable<std::invoke_result_t<F&, const std::atomic<bool>&>> {
  using R = std::invoke_result_t<F&, const std::atomic<bool>&>;
  using Outcome = JobOutcome<R>;
  // The initiation is a named local, not a temporary of the co_await
  // expression: g++ 12 destroys such temporaries twice, which breaks any f
  // that owns memory (a captured string).
  auto initiation = [f = std::move(f), &pool](auto handler) mutable {
    using Handler = decltype(handler);
    struct Job {
      // Spelled out: clang 14 (the fuzz build) cannot make an aggregate from parentheses.
      Job(F fn, Handler handler) : f(std::move(fn)), h(std::move(handler)) {}
      F f;
      Handler h;
      std::atomic<bool> cancelled{false};
      JobTicket ticket;
    };
    auto job = std::make_shared<Job>(std::move(f), std::move(handler));
    auto slot = boost::asio::get_associated_cancellation_slot(job->h);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<Job>(job)](boost::asio::cancellation_type) {
        if (auto j = weak.lock()) j->cancelled.store(true);
      });
    }
    boost::asio::post(pool, [job] {
      auto out = Outcome::of([&job] { return job->f(job->cancelled); });
      auto ex = boost::asio::get_associated_executor(job->h);
      boost::asio::post(ex, [job, out]() mutable {
        auto s = boost::asio::get_associated_cancellation_slot(job->h);
        if (s.is_connected()) s.clear();
        std::move(job->h)(out);
      });
    });
  };
  auto outcome =
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::shared_ptr<Outcome>)>(
          std::move(initiation), boost::asio::use_awaitable);
  end_if_abandoned(co_await boost::asio::this_coro::cancellation_state);
  co_return outcome->take();
}

template <class F>
auto offload(F f) {
  return offload_on(blocking_pool(), std::move(f));
}

}  // namespace kestrune
