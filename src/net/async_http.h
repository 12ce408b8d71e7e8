// HTTP on the event loop: libcurl's multi interface driven by the execution
// context of the awaiting coroutine, so that a transfer costs no hand-off to
// another thread. Each execution context has one multi handle, whose cache
// keeps connections to a server alive from one request to the next.
//
// Cancelling the awaiting coroutine (its Asio cancellation slot: Stop, a
// deadline racing the call) ends the transfer at once and answers it as
// HttpFailure::kCancelled; the request's own time-outs are curl's. The
// request's `cancel` flag is not looked at here: it serves the blocking form.
#pragma once

#include "core/error.h"
#include "net/http.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace kestrune::net {

struct HttpOutcome {
  std::optional<Result<HttpResponse>> response;  // always set on completion
  HttpFailure failure = HttpFailure::kNone;
};

namespace detail {
using HttpCompletion = boost::asio::any_completion_handler<void(HttpOutcome)>;
// Queues the transfer on the multi handle of `io`'s execution context.
void start_async_http(const boost::asio::any_io_executor& io, HttpRequest request, HttpCompletion done);
}  // namespace detail

// The same outcome as http_request, without a thread of its own.
inline boost::asio::awaitable<HttpOutcome> async_http_request(HttpRequest request) {
  // Named, not a temporary of the co_await expression (g++ 12 destroys those twice).
  auto initiation = [request = std::move(request)](auto handler) mutable {
    auto io = boost::asio::get_associated_executor(handler);
    detail::start_async_http(io, std::move(request), detail::HttpCompletion(std::move(handler)));
  };
  co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(HttpOutcome)>(
      std::move(initiation), boost::asio::use_awaitable);
}

}  // namespace kestrune::net
