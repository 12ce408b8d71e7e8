// One libcurl easy handle set up from an HttpRequest, shared by the blocking
// transfer and the event-loop one: the options, the body and header sinks, and
// the reading of the outcome. Internal to net/.
#pragma once

#include "core/error.h"
#include "net/http.h"

#include "net/curl_api.h"

namespace kestrune::net::detail {

class EasyTransfer {
 public:
  // `request` must outlive the transfer: curl reads the body from it in place.
  explicit EasyTransfer(const HttpRequest& request);
  ~EasyTransfer();
  EasyTransfer(const EasyTransfer&) = delete;
  EasyTransfer& operator=(const EasyTransfer&) = delete;

  // Null when curl could not make a handle.
  CURL* handle() const { return curl_; }
  const HttpRequest& request() const { return *req_; }
  HttpResponse& response() { return resp_; }

  // The response, or curl's message for `rc`, with the failure's kind.
  Result<HttpResponse> finish(CURLcode rc, HttpFailure* failure);

 private:
  const HttpRequest* req_;
  HttpResponse resp_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
};

}  // namespace kestrune::net::detail
