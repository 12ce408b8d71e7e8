#include "net/async_http.h"

#include "core/jobs_in_flight.h"
#include "net/easy_transfer.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/execution/context_as.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <poll.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kestrune::net {

namespace {

namespace asio = boost::asio;

constexpr long kMaxConnectionsPerHost = 8;

struct Transfer {
  Transfer(HttpRequest r, detail::HttpCompletion h, asio::any_io_executor e)
      : request(std::move(r)), easy(request), done(std::move(h)), io(std::move(e)) {}
  HttpRequest request;  // before `easy`, which reads it in place
  detail::EasyTransfer easy;
  detail::HttpCompletion done;
  asio::any_io_executor io;
  JobTicket ticket;  // until the completion has run
  bool finished = false;
};

// A socket curl asked us to watch, and what for.
struct Watch {
  Watch(const asio::strand<asio::any_io_executor>& strand, curl_socket_t s) : descriptor(strand, s), fd(s) {}
  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;  // CURL_POLL_IN / OUT / INOUT
  bool reading = false;
  bool writing = false;
  bool gone = false;
};

// One multi handle per execution context. Everything that touches it runs on
// one strand, so a context run by several threads is served as safely as the
// app's single-threaded one.
class CurlMultiService : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit CurlMultiService(asio::execution_context& context) : service(context) {}
  ~CurlMultiService() override { shutdown(); }

  void start(const asio::any_io_executor& io, std::shared_ptr<Transfer> t) {
    open(io);
    auto slot = asio::get_associated_cancellation_slot(t->done);
    if (slot.is_connected()) {
      slot.assign([this, weak = std::weak_ptr<Transfer>(t)](asio::cancellation_type) {
        asio::post(*strand_, [this, weak] {
          if (auto t = weak.lock()) abort(t);
        });
      });
    }
    asio::post(*strand_, [this, t = std::move(t)]() mutable { add(std::move(t)); });
  }

 private:
  void shutdown() override {
    std::lock_guard lock(open_mu_);
    if (!multi_) return;
    for (auto& [easy, t] : transfers_) curl::multi_remove_handle(multi_, easy);
    transfers_.clear();           // their completions are dropped with the context
    curl::multi_cleanup(multi_);  // closes the cached connections
    multi_ = nullptr;
    for (auto& [fd, w] : watches_) forget(*w);
    watches_.clear();
    // Before the services they belong to go: those were made after this one.
    timer_.reset();
    strand_.reset();
  }

  // The multi handle, its timer and the strand, made on first use: a service
  // gets its context, not an executor to build I/O objects on.
  void open(const asio::any_io_executor& io) {
    std::lock_guard lock(open_mu_);
    if (multi_) return;
    // The strand itself must not keep the context running.
    strand_.emplace(asio::make_strand(asio::prefer(io, asio::execution::outstanding_work.untracked)));
    timer_.emplace(*strand_);
    multi_ = curl::multi_init();
    curl::multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiService::on_socket);
    curl::multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl::multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiService::on_timer);
    curl::multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // As many transfers to one server at a time as the blocking pool used to
    // run; further ones wait their turn inside curl, Stop still reaching them.
    curl::multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
  }

  void add(std::shared_ptr<Transfer> t) {
    CURL* easy = t->easy.handle();
    if (!multi_ || !easy) {
      finish(std::move(t), Error("failed to create HTTP client"), HttpFailure::kOther);
      return;
    }
    if (t->finished) return;  // cancelled before it was queued
    if (CURLMcode mc = curl::multi_add_handle(multi_, easy); mc != CURLM_OK) {
      finish(std::move(t), Error(curl::multi_strerror(mc)), HttpFailure::kOther);
      return;
    }
    transfers_.emplace(easy, std::move(t));
  }

  void abort(const std::shared_ptr<Transfer>& t) {
    if (t->finished) return;
    CURL* easy = t->easy.handle();
    if (auto it = transfers_.find(easy); it != transfers_.end()) {
      curl::multi_remove_handle(multi_, easy);
      transfers_.erase(it);
    }
    settle(t, CURLE_ABORTED_BY_CALLBACK);
  }

  void settle(const std::shared_ptr<Transfer>& t, CURLcode rc) {
    HttpFailure failure = HttpFailure::kNone;
    auto response = t->easy.finish(rc, &failure);
    finish(t, std::move(response), failure);
  }

  void finish(std::shared_ptr<Transfer> t, Result<HttpResponse> response, HttpFailure failure) {
    if (t->finished) return;
    t->finished = true;
    HttpOutcome outcome{std::move(response), failure};
    // `io` is the completion's own executor, taken from it at the start.
    auto io = t->io;
    asio::post(io, [t = std::move(t), outcome = std::move(outcome)]() mutable {
      auto slot = asio::get_associated_cancellation_slot(t->done);
      if (slot.is_connected()) slot.clear();
      auto done = std::move(t->done);
      std::move(done)(std::move(outcome));
    });
  }

  // Hands finished transfers back to their callers.
  void collect() {
    int queued = 0;
    while (CURLMsg* msg = curl::multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      const CURLcode rc = msg->data.result;
      auto it = transfers_.find(easy);
      if (it == transfers_.end()) continue;
      auto t = std::move(it->second);
      transfers_.erase(it);
      curl::multi_remove_handle(multi_, easy);
      settle(t, rc);
    }
  }

  void act(curl_socket_t fd, int events) {
    if (!multi_) return;
    int running = 0;
    curl::multi_socket_action(multi_, fd, events, &running);
    collect();
  }

  void on_ready(const std::shared_ptr<Watch>& w, int events) {
    act(w->fd, events);
    if (!w->gone) arm(w);
  }

  // Queues the waits curl wants. The reactor reports readiness by edges, so
  // data that arrived before a wait was queued (more than curl read at its
  // last turn) would give no new event: the socket is asked directly once the
  // waits are queued, and a ready one is served at once.
  void arm(const std::shared_ptr<Watch>& w) {
    const bool want_in = (w->wanted & CURL_POLL_IN) != 0;
    const bool want_out = (w->wanted & CURL_POLL_OUT) != 0;
    if (want_in && !w->reading) {
      w->reading = true;
      w->descriptor.async_wait(asio::posix::descriptor_base::wait_read, [this, w](boost::system::error_code ec) {
        w->reading = false;
        if (!ec && !w->gone) on_ready(w, CURL_CSELECT_IN);
      });
    }
    if (want_out && !w->writing) {
      w->writing = true;
      w->descriptor.async_wait(asio::posix::descriptor_base::wait_write, [this, w](boost::system::error_code ec) {
        w->writing = false;
        if (!ec && !w->gone) on_ready(w, CURL_CSELECT_OUT);
      });
    }
    pollfd p{w->fd, static_cast<short>((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0};
    if (p.events == 0 || ::poll(&p, 1, 0) <= 0) return;
    int events = 0;
    if (p.revents & (POLLIN | POLLHUP)) events |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) events |= CURL_CSELECT_OUT;
    if (p.revents & POLLERR) events |= CURL_CSELECT_ERR;
    if (events == 0) return;
    asio::post(*strand_, [this, w, events] {
      if (!w->gone) on_ready(w, events);
    });
  }

  void forget(Watch& w) {
    w.gone = true;
    // curl owns the socket and closes it itself.
    (void)w.descriptor.release();
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* self_ptr, void*) {
    auto* self = static_cast<CurlMultiService*>(self_ptr);
    auto it = self->watches_.find(fd);
    if (what == CURL_POLL_REMOVE) {
      if (it != self->watches_.end()) {
        self->forget(*it->second);
        self->watches_.erase(it);
      }
      return 0;
    }
    if (it == self->watches_.end()) {
      it = self->watches_.emplace(fd, std::make_shared<Watch>(*self->strand_, fd)).first;
    }
    it->second->wanted = what;
    self->arm(it->second);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* self_ptr) {
    auto* self = static_cast<CurlMultiService*>(self_ptr);
    if (!self->timer_) return 0;
    if (timeout_ms < 0) {
      self->timer_->cancel();
      return 0;
    }
    // curl must not be called back from inside its own callback: even a
    // zero time-out goes through the timer.
    self->timer_->expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_->async_wait([self](boost::system::error_code ec) {
      if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  std::mutex open_mu_;
  std::optional<asio::strand<asio::any_io_executor>> strand_;
  std::optional<asio::steady_timer> timer_;
  CURLM* multi_ = nullptr;
  std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

}  // namespace

namespace detail {

void start_async_http(const asio::any_io_executor& io, HttpRequest request, HttpCompletion done) {
  auto& context = asio::query(io, asio::execution::context_as<asio::execution_context&>);
  auto& service = asio::use_service<CurlMultiService>(context);
  service.start(io, std::make_shared<Transfer>(std::move(request), std::move(done), io));
}

}  // namespace detail

}  // namespace kestrune::net
