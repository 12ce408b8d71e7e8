// Signals and the tracking that ties them to renders, effects and resources.
// A tracked read (`sig()`, `get()`) during a render, an effect or a resource's
// restart closure subscribes that observer; `peek()` never does. Every write
// notifies, even with an equal value. A write after the owning component
// unmounted is a no-op. Single-threaded: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrune::ui {

class Observer : public std::enable_shared_from_this<Observer> {
 public:
  virtual ~Observer() = default;
  virtual void on_notify() = 0;
  // Bumped before each run: subscriptions of earlier runs are stale.
  uint32_t epoch = 0;
  bool alive = true;
};

// Makes `o` the tracking observer until destroyed (nullptr: reads are
// deliberately untracked, as in handlers).
class TrackingGuard {
 public:
  explicit TrackingGuard(Observer* o);
  ~TrackingGuard();
  TrackingGuard(const TrackingGuard&) = delete;
  TrackingGuard& operator=(const TrackingGuard&) = delete;

 private:
  Observer* prev_;
  bool prev_untracked_;
};

class SignalCore {
 public:
  void track() const;
  void notify();
  bool alive = true;

 private:
  struct Sub {
    std::weak_ptr<Observer> observer;
    const Observer* raw;
    uint32_t epoch;
  };
  mutable std::vector<Sub> subs_;
};

// Registers a signal with the component being rendered, so that it dies with it.
void adopt_signal(std::shared_ptr<SignalCore> core);

template <class T>
class Signal {
 public:
  Signal() = default;
  explicit Signal(T initial) : s_(std::make_shared<State>(std::move(initial))) {}

  // Tracked read. Inside a task or a resource's load body nothing tracks it;
  // checked builds refuse it there (use peek(); a resource takes its inputs
  // before its load starts).
  const T& operator()() const { return get(); }
  const T& get() const {
    s_->track();
    return s_->value;
  }
  // Untracked read (handlers and tasks).
  const T& peek() const { return s_->value; }

  void set(T v) const {
    if (!s_->alive) return;
    s_->value = std::move(v);
    s_->notify();
  }
  // Edits in place with one notification.
  template <class F>
  void with_mut(F&& f) const {
    if (!s_->alive) return;
    std::forward<F>(f)(s_->value);
    s_->notify();
  }

  bool valid() const { return s_ != nullptr; }
  bool alive() const { return s_ && s_->alive; }
  std::shared_ptr<SignalCore> core() const { return s_; }
  // Handles compare by identity.
  friend bool operator==(const Signal& a, const Signal& b) { return a.s_ == b.s_; }

 private:
  struct State : SignalCore {
    explicit State(T v) : value(std::move(v)) {}
    T value;
  };
  std::shared_ptr<State> s_;
};

// A stable callback handle: its identity stays the same across renders while
// the function it calls is the latest one set (see use_callback).
template <class Sig>
class Callback;
template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  Callback() = default;
  template <class F>
  explicit Callback(F f) : fn_(std::make_shared<std::function<R(Args...)>>(std::move(f))) {}
  R operator()(Args... args) const { return (*fn_)(std::forward<Args>(args)...); }
  explicit operator bool() const { return fn_ && *fn_; }
  template <class F>
  void reset(F f) const {
    *fn_ = std::move(f);
  }
  friend bool operator==(const Callback& a, const Callback& b) { return a.fn_ == b.fn_; }

 private:
  std::shared_ptr<std::function<R(Args...)>> fn_;
};

}  // namespace kestrune::ui
