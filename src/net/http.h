// Blocking HTTP over libcurl, for the model-server client and the web tools.
// Only http and https are spoken, redirects included. A request can carry
// connect and total time-outs, a cap on the body it reads and a cancel flag
// that ends a transfer in flight.
#pragma once

#include "core/error.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  long connect_timeout_ms = 10000;
  long total_timeout_ms = 0;  // 0: no deadline
  bool follow_redirects = false;
  long max_redirects = 10;
  size_t max_body_bytes = 0;  // 0: no cap
  // Looked at every few milliseconds while the transfer waits.
  const std::atomic<bool>* cancel = nullptr;
  // Loopback peers are reached directly, whatever the proxy variables say.
  bool ignore_proxy = false;
  std::string user_agent = "kestrune/1.0";
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string effective_url;
  bool truncated = false;  // the body reached max_body_bytes
};

// kCutShort: the server was reached but closed the connection before its
// reply was complete (nothing, or part of it, came).
enum class HttpFailure { kNone, kTimedOut, kCancelled, kConnect, kCutShort, kOther };

// The failure's text is curl's message ("Couldn't connect to server" ...).
Result<HttpResponse> http_request(const HttpRequest& request, HttpFailure* failure = nullptr);

inline Result<HttpResponse> http_get(std::string url, long connect_ms = 10000, long total_ms = 0) {
  HttpRequest r;
  r.url = std::move(url);
  r.connect_timeout_ms = connect_ms;
  r.total_timeout_ms = total_ms;
  return http_request(r);
}

// True for 127.0.0.0/8, ::1 and "localhost" URLs.
bool is_loopback_url(const std::string& url);

}  // namespace kestrune::net
