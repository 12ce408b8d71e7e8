#include "net/async_http.h"

#include "fixtures/fake_model_server.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeModelServer;
using testing::FakeReply;

HttpRequest post(const FakeModelServer& server, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = server.base_url() + "/api/chat";
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

// The server answers each request with its own body, so every caller can
// tell that it got its own answer.
void echo_bodies(FakeModelServer& server, size_t pad = 0) {
  server.on([pad](const testing::FakeRequest& r) -> std::optional<FakeReply> {
    return FakeReply::json(r.body + std::string(pad, ' '));
  });
}

// More transfers at once on one single-threaded loop than it opens
// connections to a server, each with a body far beyond what curl reads from a
// socket at one turn, and then the same again on the kept connections: every
// caller gets its own whole answer.
TEST(AsyncHttp, ConcurrentTransfersAndLargeBodiesOnOneLoop) {
  FakeModelServer server;
  echo_bodies(server, 3 << 20);
  asio::io_context io;
  std::vector<std::string> got(12);
  std::vector<HttpFailure> failures(12, HttpFailure::kOther);
  // Lives as long as the coroutines it makes, which read its captures.
  auto one = [&](size_t i) -> asio::awaitable<void> {
    auto sent = async_http_request(post(server, "request " + std::to_string(i)));
    HttpOutcome out = co_await std::move(sent);
    failures[i] = out.failure;
    got[i] = *out.response ? (*out.response)->body : "";
    if (!*out.response) ADD_FAILURE() << out.response->error().to_string();
  };
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < got.size(); ++i) asio::co_spawn(io, one(i), asio::detached);
    io.restart();
    io.run();
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(failures[i], HttpFailure::kNone);
      EXPECT_EQ(got[i].size(), ("request " + std::to_string(i)).size() + (3 << 20));
      EXPECT_TRUE(got[i].starts_with("request " + std::to_string(i) + " ")) << got[i].substr(0, 40);
    }
  }
}

// Stop: cancelling the awaiting coroutine ends a transfer that the server
// never answers, at once and as a cancellation; the loop is then free.
// A time-out of the request is a time-out, and an absent server a connect failure.
TEST(AsyncHttp, CancelTimeOutAndAbsentServerAreTheirOwnFailures) {
  FakeModelServer server;
  FakeReply hanging = FakeReply::json("{}");
  hanging.hang = true;
  server.push("/api/chat", hanging);
  server.push("/api/chat", hanging);
  asio::io_context io;
  asio::cancellation_signal stop;
  std::optional<HttpOutcome> cancelled, timed_out, absent;
  auto hang = [&]() -> asio::awaitable<void> {
    auto sent = async_http_request(post(server, "a"));
    cancelled = co_await std::move(sent);
  };
  asio::co_spawn(io, hang(), asio::bind_cancellation_slot(stop.slot(), asio::detached));
  asio::steady_timer timer(io, 100ms);
  timer.async_wait([&](auto) { stop.emit(asio::cancellation_type::terminal); });
  auto slow = [&]() -> asio::awaitable<void> {
    HttpRequest r = post(server, "b");
    r.total_timeout_ms = 150;
    auto sent = async_http_request(std::move(r));
    timed_out = co_await std::move(sent);
  };
  asio::co_spawn(io, slow(), asio::detached);
  int closed_port = 0;
  {
    FakeModelServer gone;
    closed_port = gone.port();
  }
  auto nobody = [&]() -> asio::awaitable<void> {
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/api/tags";
    auto sent = async_http_request(std::move(r));
    absent = co_await std::move(sent);
  };
  asio::co_spawn(io, nobody(), asio::detached);
  const auto start = std::chrono::steady_clock::now();
  io.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  ASSERT_TRUE(cancelled && timed_out && absent);
  EXPECT_EQ(cancelled->failure, HttpFailure::kCancelled);
  EXPECT_FALSE(*cancelled->response);
  EXPECT_EQ(timed_out->failure, HttpFailure::kTimedOut);
  EXPECT_EQ(absent->failure, HttpFailure::kConnect);
  EXPECT_NE(absent->response->error().to_string().find("onnect"), std::string::npos);
}

// The command-line shell runs its coroutines on a thread pool: transfers
// started from several threads at once share the pool's multi handle safely.
TEST(AsyncHttp, AContextRunByManyThreads) {
  FakeModelServer server;
  echo_bodies(server, 64 << 10);
  asio::thread_pool pool(4);
  std::vector<std::future<std::string>> answers;
  auto one = [&server](int i) -> asio::awaitable<std::string> {
    auto sent = async_http_request(post(server, "n" + std::to_string(i)));
    HttpOutcome out = co_await std::move(sent);
    co_return *out.response ? (*out.response)->body.substr(0, 8) : out.response->error().to_string();
  };
  for (int i = 0; i < 16; ++i) answers.push_back(asio::co_spawn(pool, one(i), asio::use_future));
  for (int i = 0; i < 16; ++i) {
    const std::string want = "n" + std::to_string(i) + " ";
    EXPECT_EQ(answers[static_cast<size_t>(i)].get().substr(0, want.size()), want);
  }
  pool.join();
}

// A loop destroyed while a transfer waits drops it without running its
// completion: nothing dangles, nothing is left to the server.
TEST(AsyncHttp, ALoopDestroyedMidTransfer) {
  FakeModelServer server;
  FakeReply hanging = FakeReply::json("{}");
  hanging.hang = true;
  server.push("/api/chat", hanging);
  bool completed = false;
  {
    asio::io_context io;
    auto hang = [&]() -> asio::awaitable<void> {
      auto sent = async_http_request(post(server, "a"));
      (void)co_await std::move(sent);
      completed = true;
    };
    asio::co_spawn(io, hang(), asio::detached);
    io.run_for(100ms);
  }
  EXPECT_FALSE(completed);
  EXPECT_EQ(server.count("/api/chat"), 1u);
}

}  // namespace
}  // namespace kestrune::net
