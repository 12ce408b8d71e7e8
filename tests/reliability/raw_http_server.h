// A misbehaving HTTP server on 127.0.0.1 and an ephemeral port: it reads each
// request and then hands the socket to a handler that answers as badly as a
// test needs (cut mid-body, endless body, a byte at a time, endless headers).
// Handlers must end by themselves; the server stops when destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kestrune::reliability {

class RawHttpServer {
 public:
  // handler(fd) writes the answer; the socket is closed when it returns.
  explicit RawHttpServer(std::function<void(int fd)> handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Writes all of `bytes`; false when the peer has gone.
  static bool send_all(int fd, std::string_view bytes);

 private:
  void serve();
  std::function<void(int)> handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kestrune::reliability
