// `co_await run(db, f)`: runs f(Connection&) on the database worker and resumes
// the awaiting coroutine on its own executor with f's result; the job always
// runs to its end, and an abandoned coroutine ends on resuming
// (core/abandoned.h). Kept apart from database.h so that only coroutine code
// pays for Asio.
#pragma once

#include "core/abandoned.h"
#include "core/job_outcome.h"
#include "core/jobs_in_flight.h"
#include "db/database.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace kestrune::db {

namespace detail {
template <class F>
auto run_shared(Database db, std::shared_ptr<F> fp) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
  using R = std::invoke_result_t<F&, Connection&>;
  using Outcome = JobOutcome<R>;
  // The initiation is a named local, not a temporary of the co_await
  // expression: g++ 12 destroys such temporaries twice.
  auto initiation = [db, fp](auto handler) mutable {
    // std::function wants a copyable job: share the move-only parts.
    using Handler = decltype(handler);
    struct Job {
      Job(std::shared_ptr<F> fn, Handler handler) : f(std::move(fn)), h(std::move(handler)) {}
      std::shared_ptr<F> f;
      Handler h;
      JobTicket ticket;
    };
    auto job = std::make_shared<Job>(fp, std::move(handler));
    db.post([job](Connection& c) {
      auto out = Outcome::of([&job, &c] { return (*job->f)(c); });
      auto ex = boost::asio::get_associated_executor(job->h);
      boost::asio::post(ex, [job, out]() mutable { std::move(job->h)(out); });
    });
  };
  auto outcome =
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::shared_ptr<Outcome>)>(
          std::move(initiation), boost::asio::use_awaitable);
  end_if_abandoned(co_await boost::asio::this_coro::cancellation_state);
  co_return outcome->take();
}
}  // namespace detail

// Not a coroutine itself: the callable goes to the heap at once.
// Beware g++ 12: it destroys class temporaries built inside a co_await
// expression twice, so a lambda written inline in `co_await run(db, [..](..){..})`
// that owns memory (a captured string) is freed twice. Name such callables
// first: `auto job = [..](..){..}; co_await run(db, std::move(job));`.
// Callables that own nothing (no captures, or by reference) may be written
// inline; scripts/check-co-await.sh rejects the rest.
template <class F>
auto run(Database db, F f) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
  return detail::run_shared(std::move(db), std::make_shared<F>(std::move(f)));
}

}  // namespace kestrune::db
