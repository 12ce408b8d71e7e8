// A model server that misbehaves: it cuts the connection mid-body, sends far
// more than any reply, drips bytes, floods headers or answers garbage. Every
// case ends in a clear error within bounded time and memory.
#include "llm/client.h"
#include "llm/deadline.h"
#include "process_memory.h"
#include "raw_http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>
#include <thread>

namespace kestrune {
namespace {

using reliability::RawHttpServer;
using namespace std::chrono_literals;

const llm::Agent kAgent{"qwen2.5:7b-instruct", "You are terse."};

std::string headers(std::string_view extra) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + std::string(extra) + "\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(HostileModelServer, ConnectionCutMidBodyIsAnError) {
  RawHttpServer server([](int fd) {
    RawHttpServer::send_all(fd,
                            headers("Content-Length: 1000\r\n") + R"({"message":{"role":"assistant","content":"par)");
  });
  llm::Client client(server.base_url());
  auto r = client.prompt_blocking(kAgent, "hi");
  ASSERT_FALSE(r);
  // The server was reached: the reply is named as cut short, not the server as absent.
  EXPECT_EQ(r.error().to_string(), "The model server closed the connection before its reply was complete.");
}

TEST(HostileModelServer, EndlessBodyIsCutAtTheCapAndRefused) {
  // Promises 4 GiB and keeps sending until the client hangs up (at most 256 MiB).
  std::atomic<size_t> sent{0};
  RawHttpServer server([&](int fd) {
    if (!RawHttpServer::send_all(fd, headers("Content-Length: 4294967296\r\n") + R"({"message":{"content":")")) return;
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 256 && RawHttpServer::send_all(fd, chunk); ++i) sent += chunk.size();
  });
  llm::Client client(server.base_url());
  const auto start = std::chrono::steady_clock::now();
  auto r = client.prompt_blocking(kAgent, "hi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unreadable answer from the model server: larger than 64 MiB");
  EXPECT_LT(seconds_since(start), 30.0);
  EXPECT_LT(sent.load(), size_t{200} << 20) << "the client read on past its cap";
}

TEST(HostileModelServer, EndlessChunkedBodyIsCutAtTheCapToo) {
  RawHttpServer server([](int fd) {
    if (!RawHttpServer::send_all(fd, headers("Transfer-Encoding: chunked\r\n"))) return;
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'b') + "\r\n";
    for (int i = 0; i < 256 && RawHttpServer::send_all(fd, chunk); ++i) {
    }
  });
  llm::Client client(server.base_url());
  auto r = client.prompt_blocking(kAgent, "hi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unreadable answer from the model server: larger than 64 MiB");
}

TEST(HostileModelServer, EndlessHeadersEndInAnError) {
  std::atomic<size_t> sent{0};
  RawHttpServer server([&](int fd) {
    if (!RawHttpServer::send_all(fd, "HTTP/1.1 200 OK\r\n")) return;
    const std::string line = "X-Filler: " + std::string(1000, 'h') + "\r\n";
    for (int i = 0; i < 300000 && RawHttpServer::send_all(fd, line); ++i) sent += line.size();
  });
  llm::Client client(server.base_url());
  auto r = client.prompt_blocking(kAgent, "hi");
  ASSERT_FALSE(r);
  EXPECT_LT(sent.load(), size_t{200} << 20);
}

TEST(HostileModelServer, GarbageAndErrorsAreReadableFailures) {
  struct Case {
    std::string answer;
    std::string error;
  };
  const std::string huge_error(10 << 20, 'e');
  const Case cases[] = {
      {headers("Content-Length: 9\r\n") + "not json!", "unreadable answer from the model server: not JSON"},
      {headers("Content-Length: 15\r\n") + "{\"message\":[1]}",
       "unreadable answer from the model server: no message content"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + std::to_string(huge_error.size()) + "\r\n\r\n" +
           huge_error,
       "model server answered HTTP 500: " + huge_error.substr(0, 300)},
      {headers("Content-Length: 4\r\n") + std::string("\xff\xfe\x00\x01", 4),
       "unreadable answer from the model server: not JSON"},
      {"garbage that is not HTTP\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    RawHttpServer server([&](int fd) { RawHttpServer::send_all(fd, c.answer); });
    llm::Client client(server.base_url());
    auto r = client.prompt_blocking(kAgent, "hi");
    ASSERT_FALSE(r) << c.answer.substr(0, 80);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
}

TEST(HostileModelServer, ADrippingServerIsCutByTheCallersDeadline) {
  std::atomic<bool> done{false};
  RawHttpServer server([&](int fd) {
    if (!RawHttpServer::send_all(fd, headers("Content-Length: 100000\r\n"))) return;
    for (int i = 0; i < 600 && !done && RawHttpServer::send_all(fd, " "); ++i) std::this_thread::sleep_for(50ms);
  });
  llm::Client client(server.base_url());
  boost::asio::io_context io;
  std::optional<std::optional<Result<std::string>>> out;
  auto body = [&]() -> boost::asio::awaitable<void> {
    auto call = client.prompt(kAgent, "hi");
    out.emplace(co_await llm::with_deadline(std::move(call), 500ms));
  };
  const auto start = std::chrono::steady_clock::now();
  boost::asio::co_spawn(io, body(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  done = true;
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->has_value()) << "the deadline should have won";
  EXPECT_LT(seconds_since(start), 5.0);
}

TEST(HostileModelServer, InvalidUtf8InTheRequestIsSentAsReplacementCharacters) {
  const std::string body =
      llm::chat_request_body(kAgent, {llm::AssistantTurn{"m", "bad \xC3\x28 reply"}}, llm::user_text("a\xff\xfe b"));
  EXPECT_NE(body.find("a\xEF\xBF\xBD\xEF\xBF\xBD b"), std::string::npos) << body;
}

}  // namespace
}  // namespace kestrune
