// `co_await run(db, f)`: runs f(Connection&) on the database worker and resumes
// the awaiting coroutine on its own executor with f's result. Kept apart from
// database.h so that only coroutine code pays for Asio.
#pragma once

#include "db/database.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace kestrune::db {

template <class F>
auto run(const Database& db, F f) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
  using R = std::invoke_result_t<F&, Connection&>;
  struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
  };
  // The initiation and the operation are named locals, not temporaries of the
  // co_await expression: g++ 12 destroys such temporaries twice, which breaks
  // any f that owns memory (a captured string).
  auto initiation = [&db, f = std::move(f)](auto handler) mutable {
    // std::function wants a copyable job: share the move-only parts.
    using Handler = decltype(handler);
    struct Job {
      F f;
      Handler h;
    };
    auto job = std::make_shared<Job>(Job{std::move(f), std::move(handler)});
    db.post([job](Connection& c) {
      auto out = std::make_shared<Outcome>();
      try {
        if constexpr (std::is_void_v<R>) {
          job->f(c);
        } else {
          out->value.emplace(job->f(c));
        }
      } catch (...) {
        out->error = std::current_exception();
      }
      auto ex = boost::asio::get_associated_executor(job->h);
      boost::asio::post(ex, [job, out]() mutable { std::move(job->h)(out); });
    });
  };
  auto operation = boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::shared_ptr<Outcome>)>(
      std::move(initiation), boost::asio::use_awaitable);
  auto outcome = co_await std::move(operation);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace kestrune::db
