/*
 * Carries a signal write or a page message through to patches on the transport. A tracked read
 * records the current observer in the signal. A write passes that list to notify, which queues
 * scopes for rendering and reactions for running, and a single flush is posted to the io_context.
 * The flush renders dirty scopes by depth, runs reactions in creation order, repeats until the
 * queues are empty or a cap is hit, then sends the patches and after them the page scripts.
 * Thread-local pointers name the current observer, scope and runtime; stack guards set and restore
 * the first two, so they must nest strictly.
 */
#include "ui/runtime.h"

#include "core/checked.h"
#include "ui/diff.h"
#include "ui/hooks.h"

#include <spdlog/spdlog.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <cxxabi.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace kestrune::ui {
namespace {

// Null both in handlers and when no component code runs at all; g_untracked tells the two cases
// apart.
thread_local Observer* g_tracking = nullptr;
thread_local bool g_untracked = false;  // reads are deliberately untracked (handlers)
thread_local Scope* g_scope = nullptr;
thread_local Runtime* g_runtime = nullptr;

// Collects 6 bits per character and emits a byte once 8 are held. For "TWFu", T=19 and W=22 give
// 1238 in 12 bits; shifted right by 4 that is 77, 'M', and 4 bits stay for the next character.
// Leftover bits at the end are dropped.
std::string base64_decode(std::string_view in) {
  // Built once, on the first call; -1 marks characters outside the alphabet.
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(chars[i])] = i;
    return t;
  }();
  std::string out;
  out.reserve(in.size() * 3 / 4);
  int bits = 0;
  int acc = 0;
  for (unsigned char c : in) {
    int v = table[c];
    if (v < 0) continue;  // '=' padding and line breaks
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already emitted are still in acc above the wanted byte, so the mask cuts them off.
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

// ---- tracking and signals --------------------------------------------------------

TrackingGuard::TrackingGuard(Observer* o) : prev_(g_tracking), prev_untracked_(g_untracked) {
  // Both globals change together: a null observer set here counts as a deliberate choice, while a
  // null that no guard has set does not.
  g_tracking = o;
  g_untracked = o == nullptr;
}
TrackingGuard::~TrackingGuard() {
  g_tracking = prev_;
  g_untracked = prev_untracked_;
}

namespace {
// A tracked read with no observer, on the executor, outside a handler: a task
// step or a resource's load body, where the read subscribes nothing. In a load
// that is a dependency silently lost, so checked builds refuse it.
[[maybe_unused]] void check_untracked_read() {
  // A handler sets g_untracked, and a running render or effect has a scope; either one means the
  // read is not inside a bare task step.
  if (g_untracked || g_scope) return;
  Runtime* rt = g_runtime;
  if (!rt || !rt->io().get_executor().running_in_this_thread()) return;  // tests read signals directly
  throw std::logic_error(
      "tracked read of a signal inside a task or a resource load: nothing tracks it there; use peek(), "
      "or give the resource the value as its input (read before the load starts)");
}
}  // namespace

void SignalCore::track() const {
  Observer* o = g_tracking;
  if (!o) {
    if constexpr (kChecked) check_untracked_read();
    return;
  }
  // Looks only at the last entry, which catches the usual case of one observer reading the same
  // signal several times in a row. If a child's read comes between two reads of its parent, the
  // parent is listed twice; the second notification then finds it already dirty or queued and does
  // nothing.
  if (!subs_.empty() && subs_.back().raw == o && subs_.back().epoch == o->epoch) return;
  // The weak pointer lets an observer die while subscribed; raw serves only for the comparison
  // above.
  subs_.push_back(Sub{o->weak_from_this(), o, o->epoch});
}

void SignalCore::notify() {
  if (subs_.empty()) return;
  // Each observer re-subscribes when it runs again; this round's list is spent.
  std::vector<Sub> subs;
  // The list is taken out before anyone is called, so a subscription made during a notification
  // lands in the fresh list and is not visited by this loop.
  subs.swap(subs_);
  for (auto& s : subs) {
    auto o = s.observer.lock();
    // An epoch mismatch means the observer has run again since this read. If that run read the
    // signal again, it has its own newer entry; if not, it no longer depends on it.
    if (!o || !o->alive || o->epoch != s.epoch) continue;
    o->on_notify();
  }
}

void adopt_signal(std::shared_ptr<SignalCore> core) {
  // Outside a scope the signal gets no owner, so no dispose will mark it dead.
  if (g_scope) g_scope->adopt_signal(std::move(core));
}

// ---- scopes --------------------------------------------------------------------------

Scope* current_scope() { return g_scope; }
// Keeps the outer scope, because a child renders while its parent's guard may still be on the
// stack.
CurrentScopeGuard::CurrentScopeGuard(Scope* s) : prev_(g_scope) { g_scope = s; }
CurrentScopeGuard::~CurrentScopeGuard() { g_scope = prev_; }

Scope::Scope(Runtime& rt, Scope* parent, Node* node)
    : rt_(rt), parent_(parent), node_(node), depth_(parent ? parent->depth_ + 1 : 0) {}

Scope::~Scope() {
  // Covers a scope dropped without an explicit dispose; dispose clears mounted_, so the teardown
  // runs once.
  if (mounted_) dispose();
}

void Scope::mark_dirty() {
  // The dirty flag keeps a scope from being queued twice, however many signals are written before
  // the flush.
  if (dirty_ || !mounted_) return;
  auto self = std::static_pointer_cast<Scope>(weak_from_this().lock());
  if (!self) return;  // being destroyed
  dirty_ = true;
  rt_.queue_dirty(self);
}

void Scope::on_notify() {
  if (mounted_) mark_dirty();
}

// Called when a later render reuses a slot: the stored object is about to be cast to the wanted
// hook type, so a mismatch must end the program before that cast.
void Scope::check_hook_type(const std::type_info* have, const std::type_info& want) const {
  if (*have != want) {
    fatal("Hooks must be called in the same order on every render (found " + demangled_type_name(*have) +
          ", expected " + demangled_type_name(want) + ")");
  }
}

void Scope::hook_order_changed() const {
  fatal("Hooks must be called in the same order on every render (a hook was added after the first render)");
}

// Holds one value per type. A component that provides again on each render replaces its entry
// instead of adding another, and descendants looking it up later get the new value.
void Scope::provide(std::type_index type, std::shared_ptr<void> value) {
  for (auto& c : contexts_) {
    if (c.first == type) {
      c.second = std::move(value);
      return;
    }
  }
  contexts_.emplace_back(type, std::move(value));
}

// The nearest provider wins, since the walk starts at this scope and goes up; null means that no
// scope on the path provides the type.
std::shared_ptr<void> Scope::find_context(std::type_index type) const {
  for (const Scope* s = this; s; s = s->parent_) {
    for (const auto& c : s->contexts_) {
      if (c.first == type) return c.second;
    }
  }
  return nullptr;
}

void Scope::add_task(std::shared_ptr<TaskBase> task) {
  // Finished tasks are dropped here so a long-lived scope does not collect them.
  tasks_.erase_if([](const auto& t) { return t->finished(); });
  tasks_.push_back(std::move(task));
}

void Scope::adopt_signal(std::shared_ptr<SignalCore> core) { signals_.push_back(std::move(core)); }

Element Scope::render() {
  CurrentScopeGuard scope_guard(this);
  // Must come before any read of this render: subscriptions carry the new epoch, and those of the
  // previous render become stale.
  ++epoch;
  TrackingGuard tracking(this);
  hook_index_ = 0;
  // Cleared before the component runs, not after, so that a write during the render to a signal it
  // has already read marks the scope dirty again and gets it another render.
  dirty_ = false;
  try {
    Element out = node_->extra->component->render();
    // From here on, a hook call beyond the existing slots is fatal.
    rendered_once_ = true;
    return out;
  } catch (...) {
    // Renders nothing; the boundary above shows the fault. A partial first
    // render does not count as one, so the retry may create its hooks.
    rt_.report_fault(this, "render", std::current_exception());
    return Element();
  }
}

void Scope::dispose() {
  if (!mounted_) return;
  // The flags drop first: whatever the teardown below triggers, this scope can no longer be
  // notified or queued.
  mounted_ = false;
  dirty_ = false;
  alive = false;
  for (auto& t : tasks_) t->cancel();
  tasks_.clear();
  // Handles to these signals may outlive the component, for instance in a callback; the cleared
  // flag turns their later writes into no-ops.
  for (auto& s : signals_) s->alive = false;
  signals_.clear();
  {
    // Hook destructors may touch the scope (effects, resources): keep it current.
    CurrentScopeGuard guard(this);
    // Moved to a local so that hooks_ is no longer the list being destroyed while hook destructors
    // run.
    auto hooks = std::move(hooks_);
    hooks.clear();
  }
  contexts_.clear();
  node_ = nullptr;
}

// ---- reactions -------------------------------------------------------------------------

Reaction::Reaction(Runtime& r, Scope* s) : rt(r), scope(s), order(r.next_reaction_order()) {}

void Reaction::on_notify() { queue(); }

void Reaction::queue() {
  // One pending run covers any number of writes. The flag is cleared just before the run, so a
  // write made during it can queue the reaction again.
  if (queued || !alive) return;
  queued = true;
  rt.queue_reaction(std::static_pointer_cast<Reaction>(shared_from_this()));
}

namespace detail {

Scope& require_scope(const char* hook) {
  if (!g_scope) fatal(std::string(hook) + " called outside of a component render");
  return *g_scope;
}

void EffectReaction::run() {
  // The scope may have been unmounted between queueing and running; a reaction without a scope has
  // no such condition.
  if (!fn || (scope && !scope->mounted())) return;
  // Starts a new set of subscriptions: after this run the effect depends only on what this run
  // read.
  ++epoch;
  CurrentScopeGuard scope_guard(scope);
  TrackingGuard tracking(this);
  try {
    fn();
  } catch (...) {
    rt.report_fault(scope, "effect", std::current_exception());
  }
}

EffectHook::~EffectHook() {
  // A flush may hold its own reference to the reaction, so destroying the hook need not destroy
  // it; the flag makes the flush skip it.
  if (reaction) reaction->alive = false;
}

}  // namespace detail

// ---- the runtime ---------------------------------------------------------------------

struct Runtime::Impl {
  // The root is an element node made by hand with the reserved id; mounted content becomes its
  // children.
  Impl(Runtime& self, boost::asio::io_context& io_, Transport& t) : io(io_), transport(t), differ(self) {
    root.kind = NodeKind::kElement;
    root.tag = "root";
    root.id = kRootNodeId;
  }

  boost::asio::io_context& io;
  Transport& transport;
  Differ differ;
  Node root;
  // At most one flush is waiting in the io_context while this is set.
  bool flush_posted = false;
  bool flushing = false;
  uint64_t reaction_order = 0;
  uint64_t last_seq = 0;
  // Queues hold weak pointers, so a queued scope or reaction can be destroyed before the flush,
  // which then passes over it.
  std::vector<std::weak_ptr<Scope>> dirty;
  std::vector<std::weak_ptr<Reaction>> reactions;
  struct PendingScript {
    std::string js;
    uint64_t request = 0;  // 0: fire and forget
  };
  std::vector<PendingScript> scripts;
  std::map<uint64_t, std::function<void(EvalResult)>> evals;
  // Starts at 1 because request 0 marks a script whose result nobody awaits.
  uint64_t next_eval = 1;
  std::vector<std::string> errors;
  std::vector<std::shared_ptr<TaskBase>> app_tasks;
  std::function<void(std::string)> external_links;
  FileDialogs* file_dialogs = nullptr;
  FrameHost* frame_host = nullptr;
  Runtime* prev_runtime = nullptr;
  std::shared_ptr<int> life = std::make_shared<int>(0);  // posted work checks it
};

Runtime::Runtime(boost::asio::io_context& io, Transport& transport)
    : impl_(std::make_unique<Impl>(*this, io, transport)) {
  // Runtimes on one thread form a stack: the newest is current, and its destructor puts the
  // previous one back.
  impl_->prev_runtime = g_runtime;
  g_runtime = this;
}

Runtime::~Runtime() {
  // Component scopes go first, while the runtime they refer to is still complete; tasks that
  // belong to no component are cancelled after them.
  unmount();
  for (auto& t : impl_->app_tasks) t->cancel();
  impl_->app_tasks.clear();
  if (g_runtime == this) g_runtime = impl_->prev_runtime;
}

Runtime* Runtime::current() { return g_runtime; }
boost::asio::io_context& Runtime::io() const { return impl_->io; }
Node* Runtime::root() const { return &impl_->root; }
Node* Runtime::find_node(uint32_t id) const { return id == kRootNodeId ? root() : impl_->differ.find(id); }
const std::vector<std::string>& Runtime::errors() const { return impl_->errors; }
uint64_t Runtime::last_event_seq() const { return impl_->last_seq; }
uint64_t Runtime::next_reaction_order() { return ++impl_->reaction_order; }
std::vector<std::shared_ptr<TaskBase>>& Runtime::app_tasks() { return impl_->app_tasks; }
std::weak_ptr<int> Runtime::life_token() const { return impl_->life; }
void Runtime::set_file_dialogs(FileDialogs* dialogs) { impl_->file_dialogs = dialogs; }
FileDialogs* Runtime::file_dialogs() const { return impl_->file_dialogs; }
void Runtime::set_frame_host(FrameHost* frames) { impl_->frame_host = frames; }
FrameHost* Runtime::frame_host() const { return impl_->frame_host; }
void Runtime::set_external_link_handler(std::function<void(std::string)> handler) {
  impl_->external_links = std::move(handler);
}

// Treats mounting as a diff against the root's present children, so the first mount creates
// everything. The flush then sends the result at once rather than waiting for a posted one.
void Runtime::mount(Element root) {
  auto kids = Differ::output_children(std::move(root));
  impl_->differ.diff_children(impl_->root, std::move(kids), kRootNodeId, 0);
  flush();
}

void Runtime::unmount() {
  for (auto& c : impl_->root.children) impl_->differ.unmount(*c, true);
  impl_->root.children.clear();
  impl_->dirty.clear();
  impl_->reactions.clear();
  // The removals go out directly, because the queues have just been emptied and no flush is
  // requested here.
  if (!impl_->differ.writer().empty()) impl_->transport.send_patches(impl_->differ.writer().take());
}

void Runtime::schedule_flush() {
  // During a flush nothing is posted: its loop picks up new renders and reactions itself, and its
  // end schedules another flush for whatever remains.
  if (impl_->flush_posted || impl_->flushing) return;
  impl_->flush_posted = true;
  boost::asio::post(impl_->io, [this, life = std::weak_ptr<int>(impl_->life)] {
    // Checked before any use of this, since the runtime may be gone by the time the posted work
    // runs.
    if (life.expired()) return;
    impl_->flush_posted = false;
    flush();
  });
}

void Runtime::queue_dirty(std::weak_ptr<Scope> s) {
  impl_->dirty.push_back(std::move(s));
  schedule_flush();
}

void Runtime::queue_reaction(std::weak_ptr<Reaction> r) {
  impl_->reactions.push_back(std::move(r));
  schedule_flush();
}

void Runtime::flush() {
  // A nested call, such as from an effect, returns at once and leaves its work to the flush
  // already running.
  if (impl_->flushing) return;
  impl_->flushing = true;
  auto& im = *impl_;
  im.differ.set_seq(im.last_seq);
  // Each pass first renders until no scope is dirty, then runs one batch of reactions. With the
  // cap at 100, passes 0 to 99 may run reactions, and reaching pass 100 stops the flush's loop.
  for (int pass = 0;; ++pass) {
    if (pass >= kMaxFlushPasses) {
      std::string msg = "runaway effect: effects were still writing signals after " + std::to_string(kMaxFlushPasses) +
                        " passes; stopped";
      spdlog::error("ui: {}", msg);
      im.errors.push_back(std::move(msg));
      for (auto& w : im.reactions) {
        // A reaction left marked as queued would ignore later writes, so the flag is reset along
        // with the discarded queue.
        if (auto r = w.lock()) r->queued = false;
      }
      im.reactions.clear();
      break;
    }
    // Parents first: rendering a parent renders its dirty children in place.
    int rounds = 0;
    while (!im.dirty.empty()) {
      // Counts render rounds within one pass, separately from the passes; stopping here ends the
      // rendering but still lets pending reactions run.
      if (++rounds > kMaxFlushPasses) {
        std::string msg = "runaway render: a component kept writing signals it reads while rendering; stopped";
        spdlog::error("ui: {}", msg);
        im.errors.push_back(std::move(msg));
        for (auto& w : im.dirty) {
          // Without this the dropped scopes would stay marked dirty and mark_dirty would refuse to
          // queue them again.
          if (auto sc = w.lock()) sc->clear_dirty();
        }
        im.dirty.clear();
        break;
      }
      std::vector<std::shared_ptr<Scope>> batch;
      for (auto& w : im.dirty) {
        // Strong references keep every scope of the batch in memory while the render of another
        // may unmount it.
        if (auto s = w.lock()) batch.push_back(std::move(s));
      }
      im.dirty.clear();
      std::stable_sort(batch.begin(), batch.end(),
                       [](const auto& a, const auto& b) { return a->depth() < b->depth(); });
      for (auto& s : batch) {
        // Tested again just before use: a parent earlier in the batch may have rendered this scope
        // already or unmounted it.
        if (s->dirty() && s->mounted()) im.differ.rerender(*s);
      }
    }
    if (im.reactions.empty()) break;
    std::vector<std::shared_ptr<Reaction>> ready;
    for (auto& w : im.reactions) {
      if (auto r = w.lock()) ready.push_back(std::move(r));
    }
    im.reactions.clear();
    // Creation order, not the order of the writes: if reactions 7 and 3 were queued in that order,
    // 3 runs first.
    std::sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    for (auto& r : ready) {
      r->queued = false;
      if (!r->alive || (r->scope && !r->scope->mounted())) continue;
      // A reaction whose component an earlier one made dirty waits for its
      // render: it must see what that render made, not the one before.
      if (r->scope && r->scope->dirty()) {
        // Goes into the now empty queue for the next pass, which renders dirty scopes before it
        // reaches reactions; the wait counts towards the pass cap.
        r->queue();
        continue;
      }
      r->run();
    }
  }
  // Patches leave before the scripts, so a script queued with a render finds the elements that
  // render created.
  if (!im.differ.writer().empty()) im.transport.send_patches(im.differ.writer().take());
  // Taken out as a batch: a script queued while these are being sent waits for the next flush.
  auto scripts = std::move(im.scripts);
  im.scripts.clear();
  for (auto& s : scripts) {
    if (s.request == 0) {
      im.transport.eval(s.js);
    } else {
      im.transport.eval_value(s.request, s.js);
    }
  }
  // Must be reset before the check below, because schedule_flush does nothing while it is set.
  impl_->flushing = false;
  // Work queued by the scripts' transport or late reactions goes in the next flush.
  if (!im.dirty.empty() || !im.reactions.empty() || !im.scripts.empty()) schedule_flush();
}

void Runtime::eval(std::string js) {
  impl_->scripts.push_back({std::move(js), 0});
  schedule_flush();
}

void Runtime::eval_value(std::string js, std::function<void(EvalResult)> done) {
  uint64_t id = impl_->next_eval++;
  // The callback is registered before the script is queued, so an answer finds it however early it
  // comes.
  impl_->evals.emplace(id, std::move(done));
  impl_->scripts.push_back({std::move(js), id});
  schedule_flush();
}

void Runtime::resolve_eval(uint64_t request, EvalResult result) {
  auto it = impl_->evals.find(request);
  if (it == impl_->evals.end()) return;  // answered twice, or its runtime was reset
  auto done = std::move(it->second);
  // Erased before the callback runs, so a repeated answer finds nothing and the callback may
  // itself start new evaluations.
  impl_->evals.erase(it);
  if (done) done(std::move(result));
}

void Runtime::dispatch_event(uint32_t node_id, Event event) {
  // The number only grows: events 5, 7, 6 leave it at 7. It is recorded even when the target no
  // longer exists.
  impl_->last_seq = std::max(impl_->last_seq, event.seq);
  Node* target = find_node(node_id);
  if (!target) return;  // the element went away while the event was on its way
  if (event.type == EventType::kInput || event.type == EventType::kChange) {
    // Noted before the listeners run, so the differ knows the page's own value when the following
    // flush compares trees.
    impl_->differ.note_page_value(node_id, event.value);
  }
  if (event.type == EventType::kClick || event.type == EventType::kMouseDown) {
    // As in WebKit: a click on a disabled control or anything inside it (the
    // icon of a disabled button) is not delivered at all.
    for (Node* n = target; n; n = n->parent) {
      if (n->kind != NodeKind::kElement) continue;
      const Attr* d = n->find_attr("disabled");
      if (d && d->kind() == AttrKind::kBoolProperty && !d->value().empty()) return;
    }
  }
  for (Node* n = target; n; n = n->parent) {
    if (n->kind != NodeKind::kElement || !n->extra) continue;
    const Listener* found = nullptr;
    for (const auto& l : n->extra->listeners) {
      // No break here: if an element has several listeners of one type, the last one is used.
      if (l.type == event.type) found = &l;
    }
    if (!found) continue;
    // Copied before the handler is called, since they are needed afterwards to decide on bubbling;
    // they apply even to a listener without a function.
    uint8_t flags = found->flags;
    if (found->fn) {
      Scope* owner = nullptr;
      // The nearest enclosing component is taken as the owner: it becomes the current scope for
      // the handler, and its error boundary receives a fault.
      for (Node* p = n; p; p = p->parent) {
        if (p->kind == NodeKind::kComponent && p->extra && p->extra->scope) {
          owner = p->extra->scope.get();
          break;
        }
      }
      // Copy: the handler may write signals, but renders wait for the flush.
      auto fn = found->fn;
      CurrentScopeGuard guard(owner);
      // Reads in a handler must not subscribe anything; the null guard also marks them as intended
      // for the checked-build test.
      TrackingGuard untracked(nullptr);
      try {
        fn(event);
      } catch (...) {
        report_fault(owner, std::string(event_type_name(event.type)) + " handler", std::current_exception());
        // A handler that throws ends the bubbling, so outer listeners do not see the event.
        break;
      }
    }
    if (!event.propagates || (flags & kStopPropagation)) break;
  }
}

void Runtime::receive(std::string_view message) {
  // Parsing is told not to throw; malformed text comes back as a discarded value and the message
  // is ignored.
  auto j = nlohmann::json::parse(message, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  std::string t = j.value("t", "");
  if (t == "event") {
    auto type = event_type_from_name(j.value("type", ""));
    // An event name the runtime does not know is dropped without a report.
    if (!type) return;
    Event e;
    e.type = *type;
    e.seq = j.value("seq", uint64_t{0});
    e.value = j.value("value", "");
    e.checked = j.value("checked", false);
    e.key = j.value("key", "");
    e.is_composing = j.value("composing", false);
    e.shift_key = j.value("shift", false);
    e.ctrl_key = j.value("ctrl", false);
    e.alt_key = j.value("alt", false);
    e.meta_key = j.value("meta", false);
    e.button = j.value("button", 0);
    e.screen_x = j.value("screenX", 0.0);
    e.screen_y = j.value("screenY", 0.0);
    e.time_ms = j.value("time", 0.0);
    e.scroll_top = j.value("scrollTop", 0.0);
    e.scroll_left = j.value("scrollLeft", 0.0);
    if (auto f = j.find("files"); f != j.end() && f->is_array()) {
      for (const auto& file : *f) {
        if (!file.is_object()) continue;
        FileData d;
        d.name = file.value("name", "");
        d.type = file.value("type", "");
        d.bytes = base64_decode(file.value("data", ""));
        e.files.push_back(std::move(d));
      }
    }
    dispatch_event(j.value("node", 0u), std::move(e));
  } else if (t == "eval_result") {
    // An answer without a kind counts as an error, and one without an id becomes request 0, which
    // was never handed out and so matches nothing.
    resolve_eval(j.value("id", uint64_t{0}), EvalResult::from_page(j.value("kind", "error"), j.value("value", "")));
  } else if (t == "link") {
    std::string url = j.value("href", "");
    // rfind with position 0 is a starts-with test: only URLs beginning with one of these two
    // lowercase prefixes reach the handler, and others are dropped.
    if (impl_->external_links && (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)) {
      impl_->external_links(url);
    }
  }
}

EvalResult EvalResult::from_page(std::string_view kind, std::string value) {
  EvalResult r;
  r.kind = kind == "string"  ? Kind::kString
           : kind == "null"  ? Kind::kNull
           : kind == "other" ? Kind::kOther
                             : Kind::kError;
  r.value = std::move(value);
  return r;
}

// ---- errors ------------------------------------------------------------------------------

std::string exception_chain(std::exception_ptr error) {
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += ": ";
    out += part;
  };
  // Unwraps one level per turn by rethrowing. An outer "load failed" holding a nested "timeout"
  // yields "load failed: timeout"; a level without a nested exception leaves the pointer null and
  // ends the loop.
  while (error) {
    std::exception_ptr nested;
    try {
      std::rethrow_exception(error);
    } catch (const std::nested_exception& n) {
      // std::throw_with_nested throws an object derived from both the original type and
      // nested_exception, hence the cross-cast to reach the message. This catch must precede the
      // plain one, which would lose the nested part.
      if (const auto* e = dynamic_cast<const std::exception*>(&n)) add(e->what());
      nested = n.nested_ptr();
    } catch (const std::exception& e) {
      add(e.what());
    } catch (...) {
      add("unknown exception");
    }
    error = nested;
  }
  return out;
}

void Runtime::report_fault(Scope* owner, std::string_view where, std::exception_ptr error) {
  std::string chain = exception_chain(error);
  std::string line = "fault in " + std::string(where) + ": " + chain;
  spdlog::error("ui: {}", line);
  impl_->errors.push_back(std::move(line));
  if (!owner) return;
  // The search begins with the owner's own contexts and moves up. Without a boundary the fault
  // stays in the log and the errors list.
  auto found = owner->find_context(std::type_index(typeid(detail::FaultSink)));
  if (!found) return;
  // An ordinary signal write: whoever read the fault is queued and renders in this flush or the
  // next. If the boundary's signal is already dead, the write does nothing.
  static_cast<detail::FaultSink*>(found.get())->fault.set(std::move(chain));
}

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // Aborting skips destructors and cannot be caught, so callers may rely on this never returning.
  std::abort();
}

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // Falls back to the raw name when demangling fails. The buffer comes from malloc and is copied
  // into the string before being freed; freeing null is allowed.
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

}  // namespace kestrune::ui
