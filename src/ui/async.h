// Tasks of the UI: C++20 coroutines (boost::asio::awaitable) on the app
// executor. `spawn` ties a task to the component being rendered or handled
// (cancelled when it unmounts); `spawn_app` to the runtime. Cancelling aborts
// the task at its next await (the awaited operation ends with
// operation_aborted), so RAII guards still run; an await that cannot be
// interrupted (database work, a blocking job on the pool) resumes once and
// the task ends at its following await, or at `co_await checkpoint()`.
//
// Resources: `use_resource(restart)` calls `restart` with tracking (its signal
// reads are the dependencies) and awaits what it returns. The value is absent
// until the first load; the previous value stays while a new load runs; a
// restart cancels the running load (newest wins).
#pragma once

#include "ui/hooks.h"
#include "ui/runtime.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrune::ui {

template <class T = void>
using Task = boost::asio::awaitable<T>;

// The clock of UI timers; tests switch it to manual time.
struct UiClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<UiClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
  static void use_manual_time(bool on);
  static void advance(duration d);
};

class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<TaskBase> s) : s_(std::move(s)) {}
  // Abandons the task at its next await; a no-op once it has finished.
  void cancel() const {
    if (s_) s_->cancel();
  }
  bool finished() const { return !s_ || s_->finished(); }
  bool valid() const { return s_ != nullptr; }
  friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.s_ == b.s_; }

 private:
  std::shared_ptr<TaskBase> s_;
};

// Owned by the current component (render or handler); by the runtime outside one.
TaskHandle spawn(Task<void> task);
TaskHandle spawn_in(Scope* scope, Task<void> task);
// Owned by the runtime: for work that must outlive a screen.
TaskHandle spawn_app(Task<void> task);

Task<void> sleep_for(UiClock::duration d);
// Throws operation_aborted when the running task has been cancelled.
Task<void> checkpoint();
// Page scripts through the current runtime (see Runtime::eval / eval_value).
void eval(std::string js);
Task<EvalResult> eval_value(std::string js);

// Starts `f()` once, on the first render; the task belongs to the component.
template <class F>
TaskHandle use_future(F&& f) {
  Scope& s = detail::require_scope("use_future");
  auto& h = s.hook<detail::ValueHook<TaskHandle>>([&] { return new detail::ValueHook<TaskHandle>(spawn_in(&s, f())); });
  return h.value;
}

namespace detail {

template <class T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
class ResourceState final : public Reaction {
 public:
  using Stored = StoredValue<T>;
  ResourceState(Runtime& rt, Scope* s, std::function<Task<T>()> f)
      : Reaction(rt, s), restart_fn(std::move(f)), value(std::nullopt), loading(true) {}

  void run() override { start(); }

  void start() {
    if (!alive || (scope && !scope->mounted())) return;
    task.cancel();
    const uint64_t gen = ++generation;
    ++epoch;
    std::optional<Task<T>> load;
    {
      TrackingGuard tracking(this);
      load.emplace(restart_fn());
    }
    if (!loading.peek()) loading.set(true);
    auto weak = std::weak_ptr<ResourceState>(std::static_pointer_cast<ResourceState>(shared_from_this()));
    task = spawn_in(scope, finish(std::move(*load), weak, gen));
  }

  static Task<void> finish(Task<T> load, std::weak_ptr<ResourceState> weak, uint64_t gen) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(load);
      auto self = weak.lock();
      if (!self || self->generation != gen) co_return;
      self->value.set(std::monostate{});
      self->loading.set(false);
    } else {
      T v = co_await std::move(load);
      auto self = weak.lock();
      if (!self || self->generation != gen) co_return;  // a newer load owns the value
      self->value.set(std::optional<Stored>(std::move(v)));
      self->loading.set(false);
    }
  }

  std::function<Task<T>()> restart_fn;
  Signal<std::optional<Stored>> value;
  Signal<bool> loading;
  TaskHandle task;
  uint64_t generation = 0;
};

template <class T>
struct ResourceHook : HookBase {
  std::shared_ptr<ResourceState<T>> state;
  ~ResourceHook() override {
    if (state) {
      state->alive = false;
      state->task.cancel();
    }
  }
};

}  // namespace detail

template <class T>
class Resource {
 public:
  using Stored = detail::StoredValue<T>;
  Resource() = default;
  explicit Resource(std::shared_ptr<detail::ResourceState<T>> s) : s_(std::move(s)) {}

  // Tracked: the last loaded value (absent before the first load finished).
  const std::optional<Stored>& value() const { return s_->value.get(); }
  const std::optional<Stored>& peek() const { return s_->value.peek(); }
  bool loading() const { return s_->loading.get(); }
  // Cancels a running load and starts a new one (from handlers, tasks, children).
  void restart() const { s_->start(); }
  void cancel() const {
    s_->task.cancel();
    ++s_->generation;
  }
  friend bool operator==(const Resource& a, const Resource& b) { return a.s_ == b.s_; }

 private:
  std::shared_ptr<detail::ResourceState<T>> s_;
};

template <class F>
auto use_resource(F&& restart) {
  using Aw = std::invoke_result_t<F&>;
  using T = typename Aw::value_type;
  Scope& s = detail::require_scope("use_resource");
  auto& h = s.hook<detail::ResourceHook<T>>([&] {
    auto* hook = new detail::ResourceHook<T>();
    hook->state = std::make_shared<detail::ResourceState<T>>(s.runtime(), &s, std::function<Task<T>()>(restart));
    s.adopt_signal(hook->state->value.core());
    s.adopt_signal(hook->state->loading.core());
    hook->state->start();
    return hook;
  });
  h.state->restart_fn = std::function<Task<T>()>(std::forward<F>(restart));
  return Resource<T>(h.state);
}

}  // namespace kestrune::ui
