// The component runtime: mounts an element tree into a page, keeps per-instance
// hook state, re-renders components whose signals were written, diffs the new
// tree against the previous one and sends the page a batch of patch operations
// (see assets/ui/runtime.js for the page side). Everything runs on the app
// executor, one step at a time.
//
// A flush (posted after any write) renders dirty components parents first,
// then runs pending effects and resource restarts in the order they were set
// up, repeating while they dirty more; a run of more than kMaxFlushPasses
// passes is reported as a runaway effect and stopped. The batch goes out at
// the end of the flush, followed by the page scripts queued meanwhile.
//
// Faults: an exception leaving a render, handler, effect, restart closure or
// task is caught where the runtime calls into component code, logged in one
// line and shown by the nearest error boundary above the component that owns
// that code (see error_boundary.h); the rest of the tree keeps working. A fault
// in the runtime's own bookkeeping still ends the program through `fatal`.
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace kestrune::ui {

inline constexpr int kMaxFlushPasses = 100;

// The outcome of a page script evaluated for its value.
struct EvalResult {
  enum class Kind { kString, kNull, kOther, kError };
  Kind kind = Kind::kNull;
  std::string value;  // the string, the other value as JSON, or the error message
  bool is_string() const { return kind == Kind::kString; }
  // From the page's names: "string", "null", "other"; anything else is an error.
  static EvalResult from_page(std::string_view kind, std::string value);
  friend bool operator==(const EvalResult&, const EvalResult&) = default;
};

// What a page host offers the runtime. Calls come in the order the page must
// see them; the runtime never evaluates a script before the patches queued
// ahead of it. Messages from the page come back through Runtime::receive.
class Transport {
 public:
  virtual ~Transport() = default;
  // A JSON array of patch operations for the page applier.
  virtual void send_patches(const std::string& batch) = 0;
  // Fire-and-forget script.
  virtual void eval(const std::string& js) = 0;
  // A function body (may `await` and `return`); answer with Runtime::resolve_eval.
  virtual void eval_value(uint64_t request, const std::string& js) = 0;
};

class TaskBase {
 public:
  virtual ~TaskBase() = default;
  virtual void cancel() = 0;
  virtual bool finished() const = 0;
};

struct HookBase {
  virtual ~HookBase() = default;
};

class Runtime;
class FileDialogs;
class FrameHost;

namespace detail {
// What an error boundary provides to its descendants: the fault it shows.
struct FaultSink {
  Signal<std::optional<std::string>> fault;
};
}  // namespace detail

// One mounted component instance: its hooks, contexts and tasks. A scope is
// the observer of the signals its render reads (a write marks it dirty).
class Scope : public Observer {
 public:
  Scope(Runtime& rt, Scope* parent, Node* node);
  ~Scope() override;

  Runtime& runtime() const { return rt_; }
  Scope* parent() const { return parent_; }
  Node* node() const { return node_; }
  uint32_t depth() const { return depth_; }
  bool mounted() const { return mounted_; }
  bool dirty() const { return dirty_; }
  void mark_dirty();
  void clear_dirty() { dirty_ = false; }

  // Hook slot for the next hook call, created by `make` on the first render.
  template <class H, class Make>
  H& hook(Make&& make) {
    if (hook_index_ < hooks_.size()) {
      auto& slot = hooks_[hook_index_++];
      check_hook_type(slot.type, typeid(H));
      return *static_cast<H*>(slot.hook.get());
    }
    if (rendered_once_) hook_order_changed();
    hooks_.push_back(HookSlot{&typeid(H), std::unique_ptr<HookBase>(make())});
    ++hook_index_;
    return *static_cast<H*>(hooks_.back().hook.get());
  }

  void provide(std::type_index type, std::shared_ptr<void> value);
  // Searches this scope, then its ancestors.
  std::shared_ptr<void> find_context(std::type_index type) const;

  void add_task(std::shared_ptr<TaskBase> task);
  void adopt_signal(std::shared_ptr<SignalCore> core);

  // Runtime internals.
  void on_notify() override;
  Element render();
  void set_node(Node* n) { node_ = n; }
  void dispose();

 private:
  struct HookSlot {
    const std::type_info* type;
    std::unique_ptr<HookBase> hook;
  };
  void check_hook_type(const std::type_info* have, const std::type_info& want) const;
  [[noreturn]] void hook_order_changed() const;

  Runtime& rt_;
  Scope* parent_;
  Node* node_;
  uint32_t depth_;
  uint32_t hook_index_ = 0;
  bool mounted_ = true;
  bool dirty_ = false;
  bool rendered_once_ = false;
  // Compact arrays: one scope per component instance, thousands in a list.
  CompactVec<HookSlot> hooks_;
  CompactVec<std::pair<std::type_index, std::shared_ptr<void>>> contexts_;
  CompactVec<std::shared_ptr<TaskBase>> tasks_;
  CompactVec<std::shared_ptr<SignalCore>> signals_;
};

// An effect or a resource restart: queued when a signal it read is written,
// run in creation order during the flush.
class Reaction : public Observer {
 public:
  Reaction(Runtime& rt, Scope* scope);
  void on_notify() override;
  virtual void run() = 0;
  void queue();
  Runtime& rt;
  Scope* scope;
  uint64_t order;
  bool queued = false;
};

class Runtime {
 public:
  Runtime(boost::asio::io_context& io, Transport& transport);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of the calling thread (the newest one alive).
  static Runtime* current();
  boost::asio::io_context& io() const;

  // Renders `root` into the page's root container and flushes.
  void mount(Element root);
  // Unmounts everything (scopes die, their tasks are cancelled).
  void unmount();

  // A message from the page: an event or an eval answer (JSON text).
  void receive(std::string_view message);
  // Runs the listeners for an event that happened on `node`, bubbling outwards.
  void dispatch_event(uint32_t node, Event event);
  void resolve_eval(uint64_t request, EvalResult result);

  // Page scripts: queued after the patches pending now.
  void eval(std::string js);
  void eval_value(std::string js, std::function<void(EvalResult)> done);

  // Renders and sends now instead of waiting for the posted flush.
  void flush();
  void schedule_flush();

  Node* root() const;
  Node* find_node(uint32_t id) const;
  // Problems the runtime reports instead of hanging or ending (runaway
  // effects, faults of component code), one line each.
  const std::vector<std::string>& errors() const;
  // A fault of component code owned by `owner` (nullptr: the runtime itself):
  // logged, and shown by the nearest error boundary above `owner`.
  void report_fault(Scope* owner, std::string_view where, std::exception_ptr error);
  // Called with an external http(s) URL that the page asked to open.
  void set_external_link_handler(std::function<void(std::string)> handler);
  // The host's native file dialogs (nullptr: none; open_files then fails).
  void set_file_dialogs(FileDialogs* dialogs);
  FileDialogs* file_dialogs() const;
  void set_frame_host(FrameHost* frames);
  FrameHost* frame_host() const;
  // The highest event sequence number seen from the page.
  uint64_t last_event_seq() const;

  // Internals shared with scopes, hooks and tasks.
  uint64_t next_reaction_order();
  void queue_reaction(std::weak_ptr<Reaction> r);
  void queue_dirty(std::weak_ptr<Scope> s);
  std::vector<std::shared_ptr<TaskBase>>& app_tasks();
  // Expires when the runtime is destroyed (work posted for it checks this).
  std::weak_ptr<int> life_token() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The scope whose render or handler is running (nullptr outside of one).
Scope* current_scope();
class CurrentScopeGuard {
 public:
  explicit CurrentScopeGuard(Scope* s);
  ~CurrentScopeGuard();
  CurrentScopeGuard(const CurrentScopeGuard&) = delete;
  CurrentScopeGuard& operator=(const CurrentScopeGuard&) = delete;

 private:
  Scope* prev_;
};

// The messages of an exception and of the exceptions nested in it, outermost
// first, joined by ": ".
std::string exception_chain(std::exception_ptr error);

// Prints the message and aborts: programming errors of the component tree.
[[noreturn]] void fatal(const std::string& message);
std::string demangled_type_name(const std::type_info& type);

}  // namespace kestrune::ui
