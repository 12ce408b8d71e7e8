// The in-process test host: a Transport with no browser behind it. It keeps
// the runtime's rendered tree for queries (by test id, text, class, tag),
// fires events with values through the same dispatch path as the page, runs
// the task queue until nothing is ready, drives UI timers by hand and
// records page scripts, answering eval_value from a canned responder.
#pragma once

#include "ui/async.h"
#include "ui/host_services.h"
#include "ui/runtime.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ui {

class TestHost;

// Canned answers for the file dialogs of a screen under test. Without one
// queued, a dialog is cancelled. Picked files are real files (in a temporary
// folder removed with the fake), so reading and the size cap run as in the
// window.
class FakeFileDialogs final : public FileDialogs {
 public:
  FakeFileDialogs();
  ~FakeFileDialogs() override;
  FakeFileDialogs(const FakeFileDialogs&) = delete;
  FakeFileDialogs& operator=(const FakeFileDialogs&) = delete;

  // The next open dialog picks these files: {name, contents}; empty: cancels.
  void next_open(const std::vector<std::pair<std::string, std::string>>& files);
  void next_open_paths(std::vector<std::filesystem::path> paths);
  // The next save dialog chooses this path (nullopt: cancels); a bare file
  // name lands in the fake's temporary folder.
  void next_save(std::optional<std::filesystem::path> path);
  const std::vector<OpenFilesRequest>& open_requests() const { return open_requests_; }
  const std::vector<SaveFileRequest>& save_requests() const { return save_requests_; }
  const std::filesystem::path& folder() const { return folder_; }

  void choose_open(const OpenFilesRequest& request,
                   std::function<void(std::vector<std::filesystem::path>)> done) override;
  void choose_save(const SaveFileRequest& request,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;

 private:
  std::filesystem::path folder_;
  std::deque<std::vector<std::filesystem::path>> opens_;
  std::deque<std::optional<std::filesystem::path>> saves_;
  std::vector<OpenFilesRequest> open_requests_;
  std::vector<SaveFileRequest> save_requests_;
};

// A handle on one rendered element (by DOM node id; it may go away).
class ElementRef {
 public:
  ElementRef() = default;
  ElementRef(TestHost* host, uint32_t id) : host_(host), id_(id) {}

  bool exists() const;
  explicit operator bool() const { return exists(); }
  uint32_t id() const { return id_; }
  const Node* node() const;

  std::string tag() const;
  // All descendant text, concatenated (opaque and inner-HTML content included).
  std::string text() const;
  std::optional<std::string> attr(std::string_view name) const;
  // A DOM property as rendered: value text, or "true"/"" for booleans.
  std::optional<std::string> prop(std::string_view name) const;
  bool has_class(std::string_view klass) const;
  bool disabled() const;

  // Fire events; each runs the queue to idle afterwards.
  void click() const;
  void mousedown(int button = 0) const;
  void input(std::string value) const;
  void change(std::string value) const;
  void set_checked(bool checked) const;
  void keydown(std::string key, bool shift = false, bool ctrl = false, bool composing = false) const;
  void fire(Event event) const;

  ElementRef find_by_test_id(std::string_view test_id) const;
  ElementRef find_by_text(std::string_view text) const;

 private:
  TestHost* host_ = nullptr;
  uint32_t id_ = 0;
};

class TestHost final : public Transport {
 public:
  TestHost();
  ~TestHost() override;

  Runtime& runtime() { return *runtime_; }
  boost::asio::io_context& io() { return *io_; }
  FakeFileDialogs& file_dialogs() { return dialogs_; }

  // Mounts the tree and runs to idle.
  void mount(Element root);
  void unmount();
  // Runs every ready handler (tasks, flushes) until none is left. Does not
  // wait for work on other threads (the database worker, the pool).
  void run_until_idle();
  // Runs the executor, waiting (real time) for other threads to post back,
  // until `done()` holds; false when `timeout` passed first.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Runs until nothing is ready on the executor and no database or pool job
  // is still on its way back; false on time-out. UI timers wait for advance().
  bool run_until_settled(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Moves the UI clock forward and runs to idle.
  void advance(UiClock::duration d);

  ElementRef find_by_test_id(std::string_view test_id);
  std::vector<ElementRef> find_all_by_test_id(std::string_view test_id);
  // The innermost element whose whole text equals `text`.
  ElementRef find_by_text(std::string_view text);
  // The innermost element whose text contains `text`.
  ElementRef find_containing(std::string_view text);
  std::vector<ElementRef> find_all_by_class(std::string_view klass);
  std::vector<ElementRef> find_all_by_tag(std::string_view tag);
  std::vector<ElementRef> find_all(const std::function<bool(const Node&)>& pred);
  // The rendered tree as markup (escaped), for assertions and failure messages.
  std::string html() const;

  // Page scripts evaluated so far (eval and eval_value, in order).
  const std::vector<std::string>& scripts() const { return scripts_; }
  // Patch batches sent so far.
  const std::vector<std::string>& batches() const { return batches_; }
  void answer_evals_with(std::function<EvalResult(const std::string&)> responder) { responder_ = std::move(responder); }
  // Leaves eval_value requests unanswered until answer_pending is called.
  void hold_evals(bool hold) { hold_evals_ = hold; }
  void answer_pending(EvalResult result);
  std::size_t pending_evals() const { return held_.size(); }

  uint64_t next_seq() { return ++seq_; }

  // Transport
  void send_patches(const std::string& batch) override;
  void eval(const std::string& js) override;
  void eval_value(uint64_t request, const std::string& js) override;

 private:
  std::unique_ptr<boost::asio::io_context> io_;
  FakeFileDialogs dialogs_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<std::string> scripts_;
  std::vector<std::string> batches_;
  std::function<EvalResult(const std::string&)> responder_;
  bool hold_evals_ = false;
  std::vector<uint64_t> held_;
  uint64_t seq_ = 0;
};

// Serializes a subtree as markup: elements, escaped text and attributes, DOM
// properties as attributes (value="..." checked="").
std::string to_html(const Node& node);
// All descendant text of a subtree.
std::string text_content(const Node& node);

}  // namespace kestrune::ui
