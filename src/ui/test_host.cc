/*
 * Runs a UI Runtime without a browser: TestHost stands in for the page, records the patches and
 * scripts it is sent, and drives an io_context and a manual clock by hand. Tests mount a tree,
 * find elements, fire events through ElementRef and read the resulting tree back as HTML or text.
 * An ElementRef holds a host and a node id and looks the node up on use. Firing an event or
 * advancing time also drains ready work, so its effects are visible when the call returns. File
 * dialogs are answered from queues filled beforehand.
 */
#include "ui/test_host.h"

#include "core/jobs_in_flight.h"
#include "ui/patch.h"
#include "ui/sanitize.h"

#include <boost/asio/io_context.hpp>

#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <thread>

namespace kestrune::ui {
namespace {

// escape_html also escapes quotes, so a quote in element text appears as &quot; in the HTML that
// tests compare.
void escape_into(std::string& out, std::string_view s) { out += escape_html(s); }

void html_into(std::string& out, const Node& n) {
  switch (n.kind) {
    case NodeKind::kText:
      // A text node keeps its text in the tag field.
      escape_into(out, n.tag);
      return;
    case NodeKind::kComponent:
    case NodeKind::kFragment:
      // Components and fragments have no tag of their own, so only their children show.
      for (const auto& c : n.children) html_into(out, *c);
      return;
    case NodeKind::kElement:
      break;
  }
  out += '<';
  out += n.tag.view();
  for (const auto& a : n.attrs) {
    // A boolean property counts as false when its value is empty and is left out. When true it is
    // written with an empty value, as in disabled="".
    if (a.kind() == AttrKind::kBoolProperty && a.value().empty()) continue;
    out += ' ';
    out += a.name();
    out += "=\"";
    if (a.kind() != AttrKind::kBoolProperty) escape_into(out, a.value());
    out += '"';
  }
  out += '>';
  // The order of these cases matters: content held in extra wins over text or child nodes. Both
  // flags require extra to be set, as it is dereferenced unchecked.
  if (n.flags & kInnerHtml) {
    out += n.extra->content.view();  // already sanitized markup
  } else if (n.flags & kOpaque) {
    escape_into(out, n.extra->content);
  } else if (n.children.has_text()) {
    escape_into(out, n.children.text());
  } else {
    for (const auto& c : n.children) html_into(out, *c);
  }
  out += "</";
  out += n.tag.view();
  out += '>';
}

// Inner HTML is added as it stands, so the text of such an element includes its tags.
void text_into(std::string& out, const Node& n) {
  if (n.kind == NodeKind::kText) {
    out += n.tag.view();
    return;
  }
  if (n.kind == NodeKind::kElement && (n.flags & (kInnerHtml | kOpaque))) {
    out += n.extra->content.view();
    return;
  }
  if (n.children.has_text()) {
    out += n.children.text();
    return;
  }
  for (const auto& c : n.children) text_into(out, *c);
}

// Post-order walk over the elements under `n` (innermost first).
void each_element(const Node& n, const std::function<void(const Node&)>& f) {
  // The element passed in is visited too, after its descendants; only the runtime's root is left
  // out. The walk cannot be stopped early, so callers that want the first match must ignore later
  // ones.
  for (const auto& c : n.children) each_element(*c, f);
  if (n.kind == NodeKind::kElement && n.id != kRootNodeId) f(n);
}

// Compares whole names split at spaces. Looking for btn in "btn-primary btn", the first name spans
// 0 to 11 and differs, and the second spans 12 to 15 and matches.
bool class_list_has(std::string_view classes, std::string_view klass) {
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && classes[i] == ' ') ++i;
    std::size_t j = i;
    while (j < classes.size() && classes[j] != ' ') ++j;
    if (classes.substr(i, j - i) == klass) return true;
    i = j;
  }
  return false;
}

}  // namespace

std::string to_html(const Node& node) {
  std::string out;
  html_into(out, node);
  return out;
}

std::string text_content(const Node& node) {
  std::string out;
  text_into(out, node);
  return out;
}

// ---- ElementRef ----------------------------------------------------------------------

const Node* ElementRef::node() const { return host_ ? host_->runtime().find_node(id_) : nullptr; }
bool ElementRef::exists() const { return node() != nullptr; }
// A default-made reference, or one whose node has left the tree, yields an empty string here and
// in text().
std::string ElementRef::tag() const { return node() ? node()->tag.str() : std::string(); }
std::string ElementRef::text() const { return node() ? text_content(*node()) : std::string(); }

// Sees plain attributes only. A name that is set as a property gives nullopt here and is read with
// prop().
std::optional<std::string> ElementRef::attr(std::string_view name) const {
  const Node* n = node();
  if (!n) return std::nullopt;
  const Attr* a = n->find_attr(name);
  if (!a || a->kind() != AttrKind::kAttribute) return std::nullopt;
  return std::string(a->value());
}

std::optional<std::string> ElementRef::prop(std::string_view name) const {
  const Node* n = node();
  if (!n) return std::nullopt;
  const Attr* a = n->find_attr(name);
  if (!a || a->kind() == AttrKind::kAttribute) return std::nullopt;
  return std::string(a->value());
}

bool ElementRef::has_class(std::string_view klass) const {
  auto c = attr("class");
  return c && class_list_has(*c, klass);
}

// Follows the same convention as html_into: an empty property value means false.
bool ElementRef::disabled() const {
  auto d = prop("disabled");
  return d && !d->empty();
}

// Sequence 0 means not set, so the host supplies the next number; a test can pass its own to
// control the order. On a reference without a host this does nothing.
void ElementRef::fire(Event event) const {
  if (!host_) return;
  if (event.seq == 0) event.seq = host_->next_seq();
  host_->runtime().dispatch_event(id_, std::move(event));
  host_->run_until_idle();
}

void ElementRef::click() const {
  Event e;
  e.type = EventType::kClick;
  fire(std::move(e));
}

void ElementRef::mousedown(int button) const {
  Event e;
  e.type = EventType::kMouseDown;
  e.button = button;
  fire(std::move(e));
}

void ElementRef::input(std::string value) const {
  Event e;
  e.type = EventType::kInput;
  e.value = std::move(value);
  fire(std::move(e));
}

void ElementRef::change(std::string value) const {
  Event e;
  e.type = EventType::kChange;
  e.value = std::move(value);
  fire(std::move(e));
}

// Sends the same event type as change(), but fills in checked rather than value.
void ElementRef::set_checked(bool checked) const {
  Event e;
  e.type = EventType::kChange;
  e.checked = checked;
  fire(std::move(e));
}

void ElementRef::keydown(std::string key, bool shift, bool ctrl, bool composing) const {
  Event e;
  e.type = EventType::kKeyDown;
  e.key = std::move(key);
  e.is_composing = composing;
  e.shift_key = shift;
  e.ctrl_key = ctrl;
  fire(std::move(e));
}

ElementRef ElementRef::find_by_test_id(std::string_view test_id) const {
  const Node* n = node();
  if (!n) return {};
  ElementRef found;
  // The first match in post-order is kept, so a nested match wins over its ancestor.
  // TestHost::find_by_test_id takes the first in document order instead.
  each_element(*n, [&](const Node& e) {
    const Attr* a = e.find_attr("data-testid");
    if (!found.host_ && a && a->value() == test_id) found = ElementRef(host_, e.id);
  });
  return found;
}

// Needs the full text to be equal. In <button><span>Save</span></button> both elements read
// "Save", and the span is returned because it is visited first.
ElementRef ElementRef::find_by_text(std::string_view text) const {
  const Node* n = node();
  if (!n) return {};
  ElementRef found;
  each_element(*n, [&](const Node& e) {
    if (!found.host_ && text_content(e) == text) found = ElementRef(host_, e.id);
  });
  return found;
}

// ---- FakeFileDialogs -------------------------------------------------------------------

FakeFileDialogs::FakeFileDialogs() {
  static int counter = 0;
  // The process id and counter keep folders apart between parallel test processes and between
  // instances. Nothing is created on disk yet.
  folder_ = std::filesystem::temp_directory_path() /
            ("kestrune-dialogs-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

FakeFileDialogs::~FakeFileDialogs() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, and a folder that was never
  // created is no error.
  std::filesystem::remove_all(folder_, ec);
}

// Writes the files now and queues one answer for a later choose_open. Calls share one folder, so
// reusing a name overwrites the file an earlier queued answer points to.
void FakeFileDialogs::next_open(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::filesystem::path> paths;
  std::filesystem::create_directories(folder_);
  for (const auto& [name, bytes] : files) {
    auto path = folder_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    paths.push_back(path);
  }
  opens_.push_back(std::move(paths));
}

void FakeFileDialogs::next_open_paths(std::vector<std::filesystem::path> paths) { opens_.push_back(std::move(paths)); }

// A relative path lands in the temporary folder, while an absolute one is kept. An empty optional
// is queued too and reaches the caller as no path chosen.
void FakeFileDialogs::next_save(std::optional<std::filesystem::path> path) {
  if (path && path->is_relative()) {
    std::filesystem::create_directories(folder_);
    path = folder_ / *path;
  }
  saves_.push_back(std::move(path));
}

void FakeFileDialogs::choose_open(const OpenFilesRequest& request,
                                  std::function<void(std::vector<std::filesystem::path>)> done) {
  open_requests_.push_back(request);
  // With nothing queued, the answer is an empty list.
  std::vector<std::filesystem::path> answer;
  if (!opens_.empty()) {
    answer = std::move(opens_.front());
    opens_.pop_front();
  }
  // Called before choose_open returns. The answer has left the queue by then, so a dialog opened
  // from inside done gets the next one.
  done(std::move(answer));
}

void FakeFileDialogs::choose_save(const SaveFileRequest& request,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
  save_requests_.push_back(request);
  std::optional<std::filesystem::path> answer;
  if (!saves_.empty()) {
    answer = std::move(saves_.front());
    saves_.pop_front();
  }
  done(std::move(answer));
}

// ---- TestHost ------------------------------------------------------------------------

TestHost::TestHost() : io_(std::make_unique<boost::asio::io_context>()) {
  // Switched on before the runtime exists, so that nothing it starts sees real time. The setting
  // belongs to UiClock rather than to this host, and the destructor turns it off again.
  UiClock::use_manual_time(true);
  runtime_ = std::make_unique<Runtime>(*io_, *this);
  runtime_->set_file_dialogs(&dialogs_);
}

TestHost::~TestHost() {
  // The order matters: tasks cancelled by unmount finish while the runtime is still alive, and
  // handlers left over from its destruction run while io_ still exists.
  runtime_->unmount();
  run_until_idle();  // let cancelled tasks unwind their guards
  runtime_.reset();
  run_until_idle();
  UiClock::use_manual_time(false);
}

void TestHost::mount(Element root) {
  runtime_->mount(std::move(root));
  run_until_idle();
}

void TestHost::unmount() {
  runtime_->unmount();
  run_until_idle();
}

void TestHost::run_until_idle() {
  for (int rounds = 0; rounds < 100000; ++rounds) {
    // An io_context that has run out of work is stopped, and poll would then return 0 at once even
    // with new handlers waiting. Restarting it before each round avoids that.
    io_->restart();
    if (io_->poll() == 0) return;
  }
}

// The timeout is real time, and the UI clock does not move here. The condition is tested after
// draining and before the deadline, so it is checked at least once even with a zero timeout.
bool TestHost::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_until_idle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Gives other threads time to post their results to the io_context.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool TestHost::run_until_settled(std::chrono::milliseconds timeout) {
  // Idle twice in a row with no job in flight: a completion posted between
  // the check and the poll is picked up by the second round.
  int quiet = 0;
  return run_until(
      [&] {
        // Job counts of 1, 0, 0 over three rounds give quiet values of 0, 1, 2, and the third
        // round ends the wait.
        if (jobs_in_flight() != 0) quiet = 0;
        return jobs_in_flight() == 0 && ++quiet >= 2;
      },
      timeout);
}

void TestHost::advance(UiClock::duration d) {
  // In steps, so that timers re-armed by the tasks they wake fire in order.
  constexpr auto kStep = std::chrono::milliseconds(10);
  // Lets tasks that are already ready arm their timers before the clock moves; otherwise those
  // timers would start from a later time.
  run_until_idle();
  while (d > UiClock::duration::zero()) {
    // The last step is cut to what remains: 25 ms runs as 10, 10 and 5.
    auto step = std::min<UiClock::duration>(d, kStep);
    UiClock::advance(step);
    d -= step;
    run_until_idle();
  }
}

std::vector<ElementRef> TestHost::find_all(const std::function<bool(const Node&)>& pred) {
  std::vector<ElementRef> out;
  // Document order: collect post-order, then sort by the position in a pre-order walk.
  std::vector<const Node*> pre;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    // One walk that takes a parent before its children already gives document order; no sorting
    // takes place. The raw pointers are turned into ids before any handler can run and change the
    // tree.
    if (n.kind == NodeKind::kElement && n.id != kRootNodeId && pred(n)) pre.push_back(&n);
    for (const auto& c : n.children) walk(*c);
  };
  walk(*runtime_->root());
  for (const Node* n : pre) out.emplace_back(this, n->id);
  return out;
}

ElementRef TestHost::find_by_test_id(std::string_view test_id) {
  auto all = find_all_by_test_id(test_id);
  return all.empty() ? ElementRef() : all.front();
}

std::vector<ElementRef> TestHost::find_all_by_test_id(std::string_view test_id) {
  return find_all([&](const Node& n) {
    const Attr* a = n.find_attr("data-testid");
    return a && a->value() == test_id;
  });
}

// Innermost match first, as in ElementRef::find_by_text, but over the whole tree.
ElementRef TestHost::find_by_text(std::string_view text) {
  ElementRef found;
  each_element(*runtime_->root(), [&](const Node& e) {
    if (!found.exists() && text_content(e) == text) found = ElementRef(this, e.id);
  });
  return found;
}

// Text split over several elements is found at the innermost one that holds all of it: searching
// <p>To<b>tal</b></p> for "Total" returns the p.
ElementRef TestHost::find_containing(std::string_view text) {
  ElementRef found;
  each_element(*runtime_->root(), [&](const Node& e) {
    if (!found.exists() && text_content(e).find(text) != std::string::npos) found = ElementRef(this, e.id);
  });
  return found;
}

std::vector<ElementRef> TestHost::find_all_by_class(std::string_view klass) {
  return find_all([&](const Node& n) {
    const Attr* a = n.find_attr("class");
    return a && a->kind() == AttrKind::kAttribute && class_list_has(a->value(), klass);
  });
}

std::vector<ElementRef> TestHost::find_all_by_tag(std::string_view tag) {
  return find_all([&](const Node& n) { return n.tag == tag; });
}

std::string TestHost::html() const {
  std::string out;
  // Starts at the root's children, so the runtime's own root element does not appear in the
  // result.
  for (const auto& c : runtime_->root()->children) out += to_html(*c);
  return out;
}

void TestHost::send_patches(const std::string& batch) { batches_.push_back(batch); }

void TestHost::eval(const std::string& js) { scripts_.push_back(js); }

// The script is recorded in either case. While evaluations are held, just the request id is stored
// and the caller waits for answer_pending; otherwise the answer is delivered before this returns,
// as null if no responder is set.
void TestHost::eval_value(uint64_t request, const std::string& js) {
  scripts_.push_back(js);
  if (hold_evals_) {
    held_.push_back(request);
    return;
  }
  EvalResult r = responder_ ? responder_(js) : EvalResult{EvalResult::Kind::kNull, ""};
  runtime_->resolve_eval(request, std::move(r));
}

void TestHost::answer_pending(EvalResult result) {
  // Taken out of the member first, because resolving a request may lead to another eval_value that
  // appends to held_. Such new requests stay held for the next call, and each one in the old list
  // gets the same result.
  auto held = std::move(held_);
  held_.clear();
  for (uint64_t id : held) runtime_->resolve_eval(id, result);
  run_until_idle();
}

}  // namespace kestrune::ui
