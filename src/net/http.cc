/*
 * Carries out HTTP requests through a libcurl easy handle. EasyTransfer turns the request into
 * options and gives curl its own address, so the callbacks fill its response while the transfer
 * runs; finish then turns curl's result code into that response or an error with a kind.
 * http_request drives the handle on the calling thread through perform, but the class does not
 * depend on who drives it. finish comes after the transfer and only once, since it moves the
 * response out.
 */
#include "net/http.h"

#include "net/curl_api.h"
#include "net/easy_transfer.h"

#include <mutex>

namespace kestrune::net {

namespace detail {

namespace {

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<EasyTransfer*>(user);
  const size_t len = size * n;
  auto& body = t->response().body;
  const size_t cap = t->request().max_body_bytes;
  // A cap of 0 means no limit. With cap 10 and 8 bytes held, a chunk of 5 adds 2 and marks the
  // body truncated; a chunk of 2 fills it exactly and does not.
  if (cap && body.size() + len > cap) {
    body.append(data, cap - body.size());
    t->response().truncated = true;
    return 0;  // ends the transfer; reported as a truncated body, not a failure
  }
  body.append(data, len);
  return len;
}

// curl calls this once per header line, status line included. Names are stored in lower case, and
// repeated headers stay separate entries in order of arrival.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<EasyTransfer*>(user);
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    t->response().headers.emplace_back(std::move(name), std::move(value));
  } else if (line.rfind("HTTP/", 0) == 0) {
    t->response().headers.clear();  // a new response after a redirect
  }
  // Any count other than the full size would make curl abort the transfer, so lines that were not
  // stored are accepted too.
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<EasyTransfer*>(user);
  // A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which finish reports as
  // kCancelled.
  return (t->request().cancel && t->request().cancel->load()) ? 1 : 0;
}

}  // namespace

EasyTransfer::EasyTransfer(const HttpRequest& req) : req_(&req) {
  curl_ = curl::easy_init();
  if (!curl_) return;
  // curl copies each string into the list, so the temporary may die here; the list itself must
  // live as long as the handle uses it.
  for (const auto& [k, v] : req.headers) headers_ = curl::slist_append(headers_, (k + ": " + v).c_str());
  // No "Expect: 100-continue" round trip before a body: it costs a wait per
  // request and the peers we talk to answer bodies directly.
  if (!req.body.empty()) headers_ = curl::slist_append(headers_, "Expect:");

  CURL* curl = curl_;
  curl::easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl::easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl::easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its time-outs, which would be unsafe with several threads.
  curl::easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(curl, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl::easy_setopt(curl, CURLOPT_MAXREDIRS, req.max_redirects);
  curl::easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, req.connect_timeout_ms);
  if (req.total_timeout_ms > 0) curl::easy_setopt(curl, CURLOPT_TIMEOUT_MS, req.total_timeout_ms);
  curl::easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl::easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl::easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl::easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl::easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl::easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  // Without this curl never calls on_progress.
  curl::easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl::easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (!req.user_agent.empty()) curl::easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent.c_str());
  // "*" matches every host, so a proxy set in the environment is bypassed as well.
  if (req.ignore_proxy || is_loopback_url(req.url)) curl::easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (headers_) curl::easy_setopt(curl, CURLOPT_HTTPHEADER, headers_);
  if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || !req.body.empty()) {
    // curl keeps this pointer without copying the body. The explicit size lets the body hold zero
    // bytes, and makes an empty POST send a length of 0.
    curl::easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    curl::easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  // A body makes curl speak POST; any other method, GET included, is named outright.
  if (req.method != "POST" && (req.method != "GET" || !req.body.empty())) {
    curl::easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  // Tells curl not to wait for a body, which a HEAD response lacks even when its headers give a
  // length.
  if (req.method == "HEAD") curl::easy_setopt(curl, CURLOPT_NOBODY, 1L);
}

EasyTransfer::~EasyTransfer() {
  // The handle goes first because it still refers to the header list. When no handle was made the
  // list is null, so libcurl is not called at all.
  if (curl_) curl::easy_cleanup(curl_);
  curl::slist_free_all(headers_);
}

Result<HttpResponse> EasyTransfer::finish(CURLcode rc, HttpFailure* failure) {
  if (failure) *failure = HttpFailure::kNone;
  curl::easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &resp_.status);
  char* eff = nullptr;
  if (curl::easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) resp_.effective_url = eff;
  // on_body stopped this transfer on purpose at the cap. A write error without the truncated flag
  // remains a failure.
  if (rc == CURLE_WRITE_ERROR && resp_.truncated) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    if (failure) {
      switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
          *failure = HttpFailure::kTimedOut;
          break;
        case CURLE_ABORTED_BY_CALLBACK:
          *failure = HttpFailure::kCancelled;
          break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
          *failure = HttpFailure::kConnect;
          break;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
          *failure = HttpFailure::kCutShort;
          break;
        default:
          *failure = HttpFailure::kOther;
          break;
      }
    }
    return Error(curl::easy_strerror(rc));
  }
  return std::move(resp_);
}

}  // namespace detail

namespace {
// How often a waiting transfer looks at its cancel flag. curl's own progress
// callback runs only about once a second while nothing arrives, too slow for
// Stop; a multi handle polled in short slices ends the transfer at once.
constexpr int kCancelPollMs = 25;

// Runs the transfer to its end and returns its result code. Without a cancel flag one blocking
// call is enough; with one, the loop checks the flag, lets curl work, then sleeps until a socket
// is ready or the slice is over.
CURLcode perform(CURL* curl, const std::atomic<bool>* cancel) {
  if (!cancel) return curl::easy_perform(curl);
  CURLM* multi = curl::multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  curl::multi_add_handle(multi, curl);
  CURLcode rc = CURLE_OK;
  int running = 1;
  while (running) {
    if (cancel->load()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl::multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    if (running && curl::multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  // After a cancel, running is still nonzero, so the code set above stands. Otherwise the
  // transfer's own result has to be read from the message queue, as multi_perform reports only
  // failures of the multi handle.
  if (!running) {
    int queued = 0;
    while (CURLMsg* msg = curl::multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
    }
  }
  // Only detaches the easy handle: EasyTransfer still owns it, and finish reads the status and
  // final URL from it afterwards.
  curl::multi_remove_handle(multi, curl);
  curl::multi_cleanup(multi);
  return rc;
}

}  // namespace

bool is_loopback_url(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string rest = url.substr(scheme + 3);
  std::string host;
  if (!rest.empty() && rest[0] == '[') {
    // For "[::1]:80/" the bracket closes at index 4, so 3 characters from index 1 give "::1". The
    // colons inside the address are why the search below cannot serve here.
    host = rest.substr(1, rest.find(']') - 1);
  } else {
    host = rest.substr(0, rest.find_first_of(":/?#"));
  }
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

Result<HttpResponse> http_request(const HttpRequest& req, HttpFailure* failure) {
  if (failure) *failure = HttpFailure::kNone;
  detail::EasyTransfer transfer(req);
  if (!transfer.handle()) return Error("failed to create HTTP client");
  // perform is an argument, so the transfer has ended before finish starts reading the handle.
  return transfer.finish(perform(transfer.handle(), req.cancel), failure);
}

}  // namespace kestrune::net
