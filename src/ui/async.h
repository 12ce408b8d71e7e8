// Tasks of the UI: C++20 coroutines (boost::asio::awaitable) on the app
// executor. `spawn` ties a task to the component being rendered or handled
// (cancelled when it unmounts); `spawn_app` to the runtime. Both take a
// callable returning the task (often a capturing coroutine lambda) and keep
// it in the task's frame, so its captures live as long as the task; an
// already invoked coroutine does not compile. A task that throws is a fault
// of its component (see error_boundary.h). Cancelling aborts
// the task at its next await (the awaited operation ends with
// operation_aborted), so RAII guards still run; work that cannot be
// interrupted (`db::run`, `offload`) runs to its end and the task ends as it
// resumes (core/abandoned.h). An await that answers a cancel with a value
// (an HTTP transfer's kCancelled) hands it back: `co_await checkpoint()` after
// it ends the task there.
//
// Resources take their inputs before the load starts: `use_resource(restart)`
// calls a plain (non-coroutine) `restart` with tracking, so its signal reads
// are the dependencies, and awaits the task it returns; `use_resource(key,
// loader)` tracks `key()` and awaits `loader(key)`. A read inside the load
// body would track nothing, so checked builds refuse it (peek() is fine).
// The value is absent until the first load; the previous value stays while a
// new load runs; a restart cancels the running load (newest wins).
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

namespace detail {
TaskHandle spawn_task(Scope* scope, Task<void> task);

template <class F>
constexpr void check_task_callable() {
  static_assert(!std::is_same_v<std::decay_t<F>, Task<void>>,
                "pass the callable, not its call: spawn([..]() -> Task<> { ... }) (an invoked coroutine "
                "lambda would outlive its captures)");
  static_assert(std::is_invocable_r_v<Task<void>, std::decay_t<F>&>, "a task callable returns Task<void>");
}

// The frame of this coroutine owns `f`: a coroutine lambda's captures stay
// alive for as long as the task runs.
template <class F>
Task<void> owned_call(F f) {
  co_await f();
}
}  // namespace detail

// Owned by the current component (render or handler); by the runtime outside one.
template <class F>
TaskHandle spawn_in(Scope* scope, F&& f) {
  detail::check_task_callable<F>();
  return detail::spawn_task(scope, detail::owned_call(std::decay_t<F>(std::forward<F>(f))));
}
template <class F>
TaskHandle spawn(F&& f) {
  return spawn_in(current_scope(), std::forward<F>(f));
}
// Owned by the runtime: for work that must outlive a screen.
template <class F>
TaskHandle spawn_app(F&& f) {
  return spawn_in(nullptr, std::forward<F>(f));
}

// A copyable handle on a component's ownership of tasks, for page structs and
// callbacks that start tasks on the page's behalf: what it spawns belongs to
// that component (cancelled when it unmounts). Once the component has
// unmounted it starts nothing. Handles compare by the component they stand for.
class Spawner {
 public:
  Spawner() = default;
  explicit Spawner(Scope* scope);
  template <class F>
  TaskHandle spawn(F&& f) const {
    auto scope = std::static_pointer_cast<Scope>(scope_.lock());
    if (!scope || !scope->mounted()) return {};
    return spawn_in(scope.get(), std::forward<F>(f));
  }
  friend bool operator==(const Spawner& a, const Spawner& b) {
    return !a.scope_.owner_before(b.scope_) && !b.scope_.owner_before(a.scope_);
  }

 private:
  std::weak_ptr<Observer> scope_;
};
// The spawner of the component being rendered.
Spawner use_spawner();

Task<void> sleep_for(UiClock::duration d);
// Throws operation_aborted when the running task has been cancelled.
Task<void> checkpoint();
// Page scripts through the current runtime (see Runtime::eval / eval_value).
void eval(std::string js);
Task<EvalResult> eval_value(std::string js);

// Starts `f()` once, on the first render; the task belongs to the component
// and keeps `f` alive.
template <class F>
TaskHandle use_future(F&& f) {
  Scope& s = detail::require_scope("use_future");
  auto& h = s.hook<detail::ValueHook<TaskHandle>>(
      [&] { return new detail::ValueHook<TaskHandle>(spawn_in(&s, std::forward<F>(f))); });
  return h.value;
}

// `value` as it was when it last stayed the same for `pause`: a costly view of
// something being typed (a copy of a whole text) follows the typing once it
// pauses, not on every key. The first render shows `value` at once.
template <class T>
T use_settled(const T& value, UiClock::duration pause) {
  struct Pending {
    T wanted;
    TaskHandle timer;
  };
  Scope& s = detail::require_scope("use_settled");
  const auto settled = use_signal<T>(value);
  const auto pending = use_ref<Pending>([&] { return Pending{value, {}}; });
  if (!(pending->wanted == value)) {
    pending->wanted = value;
    pending->timer.cancel();
    pending->timer = spawn_in(&s, [settled, value, pause]() -> Task<void> {
      co_await sleep_for(pause);
      settled.set(value);
    });
  }
  return settled();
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
    // The load keeps its own copy of the closure: a later render replaces
    // restart_fn while this load may still use the one it was started from.
    auto fn = std::make_shared<std::function<Task<T>()>>(restart_fn);
    std::optional<Task<T>> load;
    try {
      CurrentScopeGuard scope_guard(scope);
      TrackingGuard tracking(this);
      load.emplace((*fn)());
    } catch (...) {
      rt.report_fault(scope, "resource", std::current_exception());
      return;
    }
    if (!loading.peek()) loading.set(true);
    auto weak = std::weak_ptr<ResourceState>(std::static_pointer_cast<ResourceState>(shared_from_this()));
    task = spawn_task(scope, finish(std::move(*load), std::move(fn), weak, gen));
  }

  // `closure` is only held: the load may refer to it until the end.
  static Task<void> finish(Task<T> load, [[maybe_unused]] std::shared_ptr<std::function<Task<T>()>> closure,
                           std::weak_ptr<ResourceState> weak, uint64_t gen) {
    // A failed load is a fault of the component; it no longer loads.
    struct LoadingOff {
      std::weak_ptr<ResourceState> weak;
      uint64_t gen;
      bool armed = true;
      ~LoadingOff() {
        auto self = weak.lock();
        if (armed && self && self->generation == gen && std::uncaught_exceptions() > 0) self->loading.set(false);
      }
    } off{weak, gen};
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
  // Tracked: the last loaded value, or an empty one before the first load.
  const Stored& value_or_empty() const {
    static const Stored kEmpty{};
    const auto& v = value();
    return v ? *v : kEmpty;
  }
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

namespace detail {
// Owns the loader and its input for the whole load.
template <class L, class K>
auto owned_load(L loader, K key) -> std::invoke_result_t<L&, K&&> {
  co_return co_await loader(std::move(key));
}
}  // namespace detail

template <class F>
auto use_resource(F&& restart) {
  using Aw = std::invoke_result_t<F&>;
  using T = typename Aw::value_type;
  static_assert(std::is_same_v<Aw, Task<T>>, "a resource's restart closure returns Task<T>");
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

// The explicit form: `key()` is the tracked input (signal reads, props), and
// `loader(key)` the load, which owns its copy of the key.
template <class KeyFn, class Loader>
auto use_resource(KeyFn key, Loader loader) {
  using K = std::decay_t<std::invoke_result_t<KeyFn&>>;
  static_assert(std::is_invocable_v<Loader&, K&&>, "use_resource(key, loader): loader takes the key");
  return use_resource(
      [key = std::move(key), loader = std::move(loader)]() mutable { return detail::owned_load(loader, K(key())); });
}

}  // namespace kestrune::ui
