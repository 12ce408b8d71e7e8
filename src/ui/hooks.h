// Hooks: per-instance state of a component, called in a fixed order during its
// render. The first render creates each slot (initial values computed once);
// later renders at the same place or key get the same slots back.
#pragma once

#include "ui/runtime.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace kestrune::ui {

namespace detail {
Scope& require_scope(const char* hook);

template <class T>
struct ValueHook : HookBase {
  explicit ValueHook(T v) : value(std::move(v)) {}
  T value;
};

class EffectReaction final : public Reaction {
 public:
  EffectReaction(Runtime& rt, Scope* s, std::function<void()> f) : Reaction(rt, s), fn(std::move(f)) {}
  void run() override;
  std::function<void()> fn;
};

struct EffectHook : HookBase {
  std::shared_ptr<EffectReaction> reaction;
  ~EffectHook() override;
};

template <class T>
class MemoObserver final : public Observer {
 public:
  explicit MemoObserver(Scope* s) : scope(s) {}
  void on_notify() override {
    stale = true;
    if (scope && scope->mounted()) scope->mark_dirty();
  }
  Scope* scope;
  bool stale = true;
  std::optional<T> value;
};

template <class T>
struct MemoHook : HookBase {
  std::shared_ptr<MemoObserver<T>> observer;
  ~MemoHook() override {
    if (observer) observer->alive = false;
  }
};

template <class K, class T>
struct KeyedMemoHook : HookBase {
  std::optional<K> key;
  std::optional<T> value;
};
}  // namespace detail

// A signal owned by the component; `init` is a value or a function computing it.
template <class T, class Init>
Signal<T> use_signal(Init&& init) {
  Scope& s = detail::require_scope("use_signal");
  auto& h = s.hook<detail::ValueHook<Signal<T>>>([&] {
    Signal<T> sig = [&] {
      if constexpr (std::is_invocable_v<Init&>) {
        return Signal<T>(T(init()));
      } else {
        return Signal<T>(T(std::forward<Init>(init)));
      }
    }();
    s.adopt_signal(sig.core());
    return new detail::ValueHook<Signal<T>>(sig);
  });
  return h.value;
}
template <class T>
Signal<T> use_signal() {
  return use_signal<T>([] { return T{}; });
}

// A cell that lives as long as the component and never notifies: what
// handlers, effects and tasks keep between events (the last value seen, a
// running task) that no render shows. Copies share the cell and compare by it.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(std::shared_ptr<T> cell) : cell_(std::move(cell)) {}
  T& operator*() const { return *cell_; }
  T* operator->() const { return cell_.get(); }
  friend bool operator==(const Ref& a, const Ref& b) { return a.cell_ == b.cell_; }

 private:
  std::shared_ptr<T> cell_;
};

// A cell owned by the component; `init` is a value or a function computing it.
template <class T, class Init>
Ref<T> use_ref(Init&& init) {
  Scope& s = detail::require_scope("use_ref");
  auto& h = s.hook<detail::ValueHook<Ref<T>>>([&] {
    if constexpr (std::is_invocable_v<Init&>) {
      return new detail::ValueHook<Ref<T>>(Ref<T>(std::make_shared<T>(init())));
    } else {
      return new detail::ValueHook<Ref<T>>(Ref<T>(std::make_shared<T>(std::forward<Init>(init))));
    }
  });
  return h.value;
}
// Built in place: no temporary of T is made (its destructor may act).
template <class T>
Ref<T> use_ref() {
  Scope& s = detail::require_scope("use_ref");
  return s.hook<detail::ValueHook<Ref<T>>>([] { return new detail::ValueHook<Ref<T>>(Ref<T>(std::make_shared<T>())); })
      .value;
}

// Runs `f` after the first render and after every flush in which a signal it
// read was written. Effects may write signals (also the ones they read) but
// must settle.
template <class F>
void use_effect(F&& f) {
  Scope& s = detail::require_scope("use_effect");
  auto& h = s.hook<detail::EffectHook>([&] {
    auto* hook = new detail::EffectHook();
    hook->reaction = std::make_shared<detail::EffectReaction>(s.runtime(), &s, std::function<void()>{});
    hook->reaction->queue();
    return hook;
  });
  h.reaction->fn = std::function<void()>(std::forward<F>(f));  // the latest closure
}

// A value computed from signals (tracked reads inside `f`), kept until one of
// them is written.
template <class F>
const std::invoke_result_t<F&>& use_memo(F&& f) {
  using T = std::invoke_result_t<F&>;
  Scope& s = detail::require_scope("use_memo");
  auto& h = s.hook<detail::MemoHook<T>>([&] {
    auto* hook = new detail::MemoHook<T>();
    hook->observer = std::make_shared<detail::MemoObserver<T>>(&s);
    return hook;
  });
  auto& o = *h.observer;
  if (o.stale || !o.value) {
    ++o.epoch;
    TrackingGuard g(&o);
    o.value.emplace(f());
    o.stale = false;
  }
  return *o.value;
}

// A value computed from `key`, recomputed only when the key changes
// (deterministic, costly renders such as a chart for its request).
template <class K, class F>
const std::invoke_result_t<F&, const K&>& use_memo_keyed(const K& key, F&& f) {
  using T = std::invoke_result_t<F&, const K&>;
  Scope& s = detail::require_scope("use_memo_keyed");
  auto& h = s.hook<detail::KeyedMemoHook<K, T>>([] { return new detail::KeyedMemoHook<K, T>(); });
  if (!h.key || !(*h.key == key)) {
    TrackingGuard untracked(nullptr);
    h.value.emplace(f(key));
    h.key.emplace(key);
  }
  return *h.value;
}

// A callback with a stable identity whose target is the closure of the latest
// render; children holding it as a prop need not render again.
template <class Sig, class F>
Callback<Sig> use_callback(F&& f) {
  Scope& s = detail::require_scope("use_callback");
  auto& h =
      s.hook<detail::ValueHook<Callback<Sig>>>([&] { return new detail::ValueHook<Callback<Sig>>(Callback<Sig>(f)); });
  h.value.reset(std::forward<F>(f));
  return h.value;
}

// Provides `value` to this component and its descendants, by type. The value
// given on the first render is kept.
template <class T>
T provide_context(T value) {
  Scope& s = detail::require_scope("provide_context");
  auto& h = s.hook<detail::ValueHook<std::shared_ptr<T>>>([&] {
    auto stored = std::make_shared<T>(std::move(value));
    s.provide(std::type_index(typeid(T)), stored);
    return new detail::ValueHook<std::shared_ptr<T>>(stored);
  });
  return *h.value;
}

template <class T>
std::optional<T> try_use_context() {
  Scope& s = detail::require_scope("use_context");
  auto found = s.find_context(std::type_index(typeid(T)));
  if (!found) return std::nullopt;
  return *static_cast<T*>(found.get());
}

// Fatal without a provider: "Could not find context <type>".
template <class T>
T use_context() {
  auto v = try_use_context<T>();
  if (!v) fatal("Could not find context " + demangled_type_name(typeid(T)));
  return *v;
}

}  // namespace kestrune::ui
