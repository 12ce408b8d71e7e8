/*
 * Runs the UI's coroutines on the runtime's io_context and provides the clock, sleeps and script
 * results they wait for. spawn_task registers a TaskState with its component or the runtime, then
 * queues its start; cancelling emits a signal bound to the coroutine, and its completion handler
 * marks the task done and passes a fault on. Under manual time, sleeps sit in a shared list until
 * UiClock::advance reaches their deadlines.
 */
#include "ui/async.h"

#include "core/abandoned.h"

#include <spdlog/spdlog.h>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

namespace kestrune::ui {
namespace asio = boost::asio;
namespace {

std::atomic<bool> g_manual_time{false};
// In ticks of UiClock::duration, like the waiters' deadlines; read as the time only while manual
// time is on.
std::atomic<int64_t> g_manual_now{0};

// Timers under manual time: asio's own timers wait on the real clock (timerfd),
// so sleeps of the UI wait here and UiClock::advance wakes the ones due.
struct ManualWaiter {
  int64_t deadline;
  asio::io_context* io;
  std::function<void(boost::system::error_code)> complete;
  bool done = false;
};
std::mutex g_waiters_mutex;
std::vector<std::shared_ptr<ManualWaiter>> g_waiters;

// Both advance and a cancel may end a waiter: the first wins, and done keeps the handler from
// being called twice. Posting resumes the sleeper from the queue, not inside the caller, and the
// captured w keeps the waiter alive after it has left the list.
void finish_waiter(const std::shared_ptr<ManualWaiter>& w, boost::system::error_code ec) {
  if (w->done) return;
  w->done = true;
  asio::post(*w->io, [w, ec] { w->complete(ec); });
}

class TaskState final : public TaskBase {
 public:
  // owner_ is weak, so a task doesn't keep its component alive. had_owner_ tells an app task from
  // one whose component is gone, since owner_ is empty in both cases.
  explicit TaskState(Scope* owner) : had_owner_(owner != nullptr) {
    if (owner) owner_ = std::static_pointer_cast<Scope>(owner->weak_from_this().lock());
  }
  void cancel() override {
    if (done_ || cancelled_) return;
    cancelled_ = true;
    // Before the start there is no coroutine to signal; start sees cancelled_ and never runs the
    // task.
    if (!started_) return;
    if (io_->get_executor().running_in_this_thread()) {
      signal_.emit(asio::cancellation_type::terminal);
      return;
    }
    // Outside the executor (a window callback, a test body) co_spawn would
    // queue the cancellation with a raw pointer into this task's signal,
    // which the task may outlive; emitting from inside the executor runs it
    // at once, and the queued step keeps the task alive until then.
    asio::post(*io_, [self = self_.lock()] {
      if (self && !self->done_) self->signal_.emit(asio::cancellation_type::terminal);
    });
  }
  bool finished() const override { return done_; }

  void start(asio::io_context& io, Task<void> task, std::shared_ptr<TaskState> self, Runtime* rt,
             std::weak_ptr<int> rt_life) {
    if (cancelled_) {
      done_ = true;  // cancelled before its first step: it never runs
      return;
    }
    started_ = true;
    io_ = &io;
    self_ = self;
    // The completion handler holds self, so the signal behind the bound slot lives as long as the
    // coroutine. self_ is only weak, as a strong one would be a cycle that never frees the state.
    asio::co_spawn(io, std::move(task),
                   asio::bind_cancellation_slot(signal_.slot(), [self, rt, rt_life](std::exception_ptr e) {
                     self->done_ = true;
                     if (!e) return;
                     // Rethrown only to look at its type: an aborted operation is the normal end
                     // of a cancelled task, and anything else falls through to fault.
                     try {
                       std::rethrow_exception(e);
                     } catch (const boost::system::system_error& err) {
                       if (err.code() == asio::error::operation_aborted) return;  // cancelled
                     } catch (...) {
                     }
                     self->fault(e, rt, rt_life);
                   }));
  }

 private:
  // A task that threw is a fault of the component that owns it; after its
  // component (or the runtime) went away it can only be logged.
  void fault(std::exception_ptr e, Runtime* rt, const std::weak_ptr<int>& rt_life) {
    // A mounted owner gets the fault. A task whose owner is unmounted or gone is logged even while
    // the runtime lives. rt is a raw pointer, so rt_life is checked before it is used.
    if (auto owner = owner_.lock(); owner && owner->mounted()) {
      owner->runtime().report_fault(owner.get(), "task", e);
    } else if (!had_owner_ && !rt_life.expired()) {
      rt->report_fault(nullptr, "task", e);  // an app task
    } else {
      spdlog::error("ui: fault in task: {}", exception_chain(e));
    }
  }

  bool had_owner_;
  std::weak_ptr<Scope> owner_;
  asio::cancellation_signal signal_;
  asio::io_context* io_ = nullptr;
  std::weak_ptr<TaskState> self_;
  bool started_ = false;
  bool cancelled_ = false;
  bool done_ = false;
};

Runtime& require_runtime() {
  Runtime* rt = Runtime::current();
  if (!rt) fatal("no UI runtime on this thread");
  return *rt;
}

}  // namespace

UiClock::time_point UiClock::now() noexcept {
  if (g_manual_time.load()) return time_point(duration(g_manual_now.load()));
  return time_point(std::chrono::steady_clock::now().time_since_epoch());
}

void UiClock::use_manual_time(bool on) {
  // The time is stored before the flag is set, so a reader that sees manual time on doesn't get a
  // stale value.
  if (on) g_manual_now.store(std::chrono::steady_clock::now().time_since_epoch().count());
  g_manual_time.store(on);
}

// Jumps in one step. From 100, advancing by 50 wakes deadlines 120 and 150, in that order, and
// leaves 160 waiting; equal deadlines wake in the order they were added. A woken task that sleeps
// again counts from 150, so a loop of short sleeps gets one turn per call.
void UiClock::advance(duration d) {
  int64_t now = g_manual_now.fetch_add(d.count()) + d.count();
  std::vector<std::shared_ptr<ManualWaiter>> due;
  {
    std::lock_guard lock(g_waiters_mutex);
    std::stable_sort(g_waiters.begin(), g_waiters.end(),
                     [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    for (auto& w : g_waiters) {
      if (!w->done && w->deadline <= now) due.push_back(w);
    }
    std::erase_if(g_waiters, [now](const auto& w) { return w->done || w->deadline <= now; });
  }
  for (auto& w : due) finish_waiter(w, {});
}

namespace detail {

TaskHandle spawn_task(Scope* scope, Task<void> task) {
  Runtime& rt = scope ? scope->runtime() : require_runtime();
  auto state = std::make_shared<TaskState>(scope);
  if (scope) {
    // Registered before the start is queued, so the owner can already cancel a task that hasn't
    // begun.
    scope->add_task(state);
  } else {
    auto& tasks = rt.app_tasks();
    std::erase_if(tasks, [](const auto& t) { return t->finished(); });
    tasks.push_back(state);
  }
  // Started from the queue, never inline: a task spawned during a render or a
  // handler runs after it.
  asio::io_context& io = rt.io();
  asio::post(io, [&io, state, rt = &rt, life = rt.life_token(), task = std::move(task)]() mutable {
    state->start(io, std::move(task), state, rt, life);
  });
  return TaskHandle(state);
}

}  // namespace detail

Spawner::Spawner(Scope* scope) {
  if (scope) scope_ = scope->weak_from_this();
}

Spawner use_spawner() { return Spawner(&detail::require_scope("use_spawner")); }

Task<void> sleep_for(UiClock::duration d) {
  // The mode is chosen once, as the sleep begins. Under manual time even a zero sleep waits for
  // the next advance, because nothing here checks whether the deadline is already due.
  if (g_manual_time.load()) {
    auto& io = Runtime::current() ? Runtime::current()->io()
                                  : static_cast<asio::io_context&>((co_await asio::this_coro::executor).context());
    asio::io_context* iop = &io;
    auto initiate = [iop, d](auto handler) {
      using Handler = decltype(handler);
      // The handler is move-only, while std::function needs a copyable callable; the shared
      // pointer bridges the two.
      auto shared = std::make_shared<Handler>(std::move(handler));
      auto w = std::make_shared<ManualWaiter>();
      w->deadline = g_manual_now.load() + d.count();
      w->io = iop;
      w->complete = [shared](boost::system::error_code ec) { std::move (*shared)(ec); };
      auto slot = asio::get_associated_cancellation_slot(*shared);
      if (slot.is_connected()) {
        // The slot holds the waiter weakly, so a cancel that comes after the waiter is gone does
        // nothing.
        slot.assign([weak = std::weak_ptr<ManualWaiter>(w)](asio::cancellation_type) {
          if (auto x = weak.lock()) finish_waiter(x, asio::error::operation_aborted);
        });
      }
      std::lock_guard lock(g_waiters_mutex);
      g_waiters.push_back(std::move(w));
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code)>(initiate,
                                                                                                  asio::use_awaitable);
    co_return;
  }
  asio::basic_waitable_timer<UiClock> timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> checkpoint() { end_if_abandoned(co_await asio::this_coro::cancellation_state); }

void eval(std::string js) { require_runtime().eval(std::move(js)); }

Task<EvalResult> eval_value(std::string js) {
  Runtime* rt = &require_runtime();
  // Named locals, not temporaries inside the co_await: g++ 12 mishandles those.
  auto script = std::make_shared<std::string>(std::move(js));
  auto initiate = [rt, script](auto handler) {
    using Handler = decltype(handler);
    auto shared = std::make_shared<Handler>(std::move(handler));
    asio::io_context* io = &rt->io();
    // The result is posted to the runtime's io_context, so the coroutine resumes there whichever
    // thread delivers it. No cancellation slot is connected, so a cancel doesn't cut this wait
    // short: it lasts until the result arrives.
    rt->eval_value(*script, [shared, io](EvalResult r) {
      asio::post(*io, [shared, r = std::move(r)]() mutable { std::move (*shared)(std::move(r)); });
    });
  };
  EvalResult result =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(EvalResult)>(initiate, asio::use_awaitable);
  co_return result;
}

}  // namespace kestrune::ui
