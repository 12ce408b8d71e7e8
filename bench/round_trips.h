// The references the engine benchmarks are measured against: the same
// request bodies sent to the same fake model server without the engine, in
// three forms.
//   fresh:      one blocking transfer per request, a new connection each time;
//   kept alive: one blocking curl handle for all requests, its connection reused;
//   event loop: the model client's own transport (net/async_http.h) on one
//               io_context, without the engine around it.
// And the helpers that pair them with the engine's runs in one loop.
#pragma once

#include "net/async_http.h"
#include "net/http.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

namespace kestrune::bench {

inline net::HttpRequest chat_post(const std::string& base_url, const std::string& body) {
  net::HttpRequest req;
  req.method = "POST";
  req.url = base_url + "/api/chat";
  req.headers = {{"Content-Type", "application/json"}, {"Accept-Encoding", "identity"}};
  req.body = body;
  return req;
}

// False when a request failed or answered other than 200.
inline bool fresh_round_trips(const std::string& base_url, const std::vector<std::string>& bodies) {
  bool ok = true;
  for (const auto& body : bodies) {
    auto resp = net::http_request(chat_post(base_url, body));
    ok = ok && resp && resp->status == 200;
  }
  return ok;
}

class KeptAliveRoundTrips {
 public:
  KeptAliveRoundTrips() : curl_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Expect:");
  }
  ~KeptAliveRoundTrips() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  KeptAliveRoundTrips(const KeptAliveRoundTrips&) = delete;

  bool run(const std::string& base_url, const std::vector<std::string>& bodies) {
    const std::string url = base_url + "/api/chat";
    bool ok = true;
    for (const auto& body : bodies) {
      reply_.clear();
      curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &KeptAliveRoundTrips::sink);
      curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
      long status = 0;
      ok = ok && curl_easy_perform(curl_) == CURLE_OK &&
           curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    return ok;
  }

 private:
  static size_t sink(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  }
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string reply_;
};

// Runs on `io`, which the caller may keep from one run to the next (and with
// it the connections), as the window's app executor does.
inline bool event_loop_round_trips(boost::asio::io_context& io, const std::string& base_url,
                                   const std::vector<std::string>& bodies) {
  bool ok = true;
  auto send_all = [&]() -> boost::asio::awaitable<void> {
    for (const auto& body : bodies) {
      auto sent = net::async_http_request(chat_post(base_url, body));
      net::HttpOutcome out = co_await std::move(sent);
      ok = ok && *out.response && (*out.response)->status == 200;
    }
  };
  boost::asio::co_spawn(io, send_all(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.restart();
  io.run();
  return ok;
}

// Milliseconds since `t`, which moves on to now.
inline double ms_since(std::chrono::steady_clock::time_point& t) {
  const auto now = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace kestrune::bench
