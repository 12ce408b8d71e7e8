/*
 * Starts a Node process that drives the browser and exchanges one JSON object per line with it
 * over two pipes. The constructor waits for the driver's ready line and creates the Runtime only
 * then, so check ok() before mounting. Calls from the runtime and from tests both go through
 * command(), which blocks until the answer with its number arrives. Page events read in the
 * meantime are queued, and run_until_idle hands them to the runtime. After a failed exchange ok_
 * is false and further commands return an error at once.
 */
#include "ui/browser_host.h"

#include <boost/asio/io_context.hpp>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace kestrune::ui::testing {
namespace {

std::string source_dir() {
  const char* d = std::getenv("KESTRUNE_SOURCE_DIR");
  return d ? d : ".";
}

}  // namespace

BrowserHost::BrowserHost(const std::string& assets_dir) : io_(std::make_unique<boost::asio::io_context>()) {
  std::string driver = source_dir() + "/tools/ui-e2e/driver.js";
  std::string runtime_js = source_dir() + "/assets/ui/runtime.js";
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    skip_reason_ = "pipe failed";
    return;
  }
  // fork copies unwritten stdio buffers into the child, so they are emptied first.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    // If the child kept this write end of its own stdin, it would not see end of file when the
    // parent closes its copy.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (assets_dir.empty()) {
      execlp("node", "node", driver.c_str(), runtime_js.c_str(), static_cast<char*>(nullptr));
    } else {
      execlp("node", "node", driver.c_str(), runtime_js.c_str(), assets_dir.c_str(), static_cast<char*>(nullptr));
    }
    // Reached only if exec failed. _exit skips the exit handlers copied from the test process, and
    // the closed pipe ends the parent's wait early.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this end open, a dead driver would not show up as end of file.
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (pid_ < 0) {
    skip_reason_ = "fork failed";
    return;
  }
  std::string line;
  while (read_line(line, 60000)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    // Lines that are not JSON are passed over, so stray driver output does no harm.
    if (j.is_discarded()) continue;
    if (j.contains("ready")) {
      ok_ = true;
      break;
    }
    if (j.contains("fatal")) {
      skip_reason_ = j["fatal"].get<std::string>();
      return;
    }
  }
  if (!ok_) {
    if (skip_reason_.empty()) skip_reason_ = "the browser driver did not start (node missing?)";
    return;
  }
  runtime_ = std::make_unique<Runtime>(*io_, *this);
}

BrowserHost::~BrowserHost() {
  // The runtime holds references to io_ and to this object, so it goes first, while the driver can
  // still answer what it sends.
  if (runtime_) {
    runtime_->unmount();
    runtime_.reset();
  }
  if (ok_) command({{"cmd", "quit"}});
  if (to_child_ >= 0) close(to_child_);
  if (pid_ > 0) {
    int status = 0;
    // The driver gets 100 waits of 50 ms, about 5 seconds, before it is killed. Setting pid_ to -1
    // marks it as reaped, so no signal goes to a reused process number.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(50000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (from_child_ >= 0) close(from_child_);
}

// buffer_ carries leftovers between calls: after "a\nb" arrives, this returns "a" and keeps "b"
// until its newline comes. The timeout applies to each poll, not to the whole line.
bool BrowserHost::read_line(std::string& line, int timeout_ms) {
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    pollfd p{from_child_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

void BrowserHost::handle_unsolicited(const nlohmann::json& j) {
  if (j.contains("page")) {
    page_messages_.push_back(j["page"].get<std::string>());
  } else if (j.contains("pageerror")) {
    page_errors_.push_back(j["pageerror"].get<std::string>());
  }
}

nlohmann::json BrowserHost::command(nlohmann::json cmd) {
  if (!ok_) return {{"error", "no browser"}};
  uint64_t rid = next_rid_++;
  cmd["rid"] = rid;
  std::string text = cmd.dump() + "\n";
  std::size_t off = 0;
  // A pipe may take only part of a long batch, so writing goes on from off.
  while (off < text.size()) {
    ssize_t n = write(to_child_, text.data() + off, text.size() - off);
    if (n <= 0) {
      if (errno == EINTR) continue;
      ok_ = false;
      return {{"error", "driver gone"}};
    }
    off += static_cast<std::size_t>(n);
  }
  std::string line;
  while (read_line(line, 30000)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    if (j.contains("rid") && j["rid"] == rid) return j;
    handle_unsolicited(j);
  }
  ok_ = false;
  return {{"error", "driver did not answer"}};
}

void BrowserHost::mount(Element root) {
  runtime_->mount(std::move(root));
  run_until_idle();
}

void BrowserHost::run_until_idle() {
  for (int round = 0; round < 1000; ++round) {
    // An io_context that has run out of work counts as stopped, and poll would then do nothing
    // until restart.
    io_->restart();
    std::size_t ran = io_->poll();
    bool delivered = false;
    while (!page_messages_.empty()) {
      std::string m = std::move(page_messages_.front());
      page_messages_.pop_front();
      runtime_->receive(m);
      delivered = true;
    }
    if (ran || delivered) continue;
    // The settle exchange also collects page events that were still on their way, because
    // command() queues them while it waits.
    command({{"cmd", "settle"}});
    if (page_messages_.empty()) {
      io_->restart();
      if (io_->poll() == 0) return;
    }
  }
}

std::string BrowserHost::html() { return command({{"cmd", "html"}}).value("html", ""); }
// A reply without a value reads as JSON null. Events the script causes stay queued until
// run_until_idle.
nlohmann::json BrowserHost::js(const std::string& expr) { return command({{"cmd", "js"}, {"js", expr}})["value"]; }
void BrowserHost::click(const std::string& selector) {
  command({{"cmd", "click"}, {"selector", selector}});
  run_until_idle();
}
void BrowserHost::add_stylesheet(const std::string& path) { command({{"cmd", "style"}, {"path", path}}); }
void BrowserHost::screenshot(const std::string& path, int width, int height, bool full_page) {
  command({{"cmd", "screenshot"}, {"path", path}, {"width", width}, {"height", height}, {"full", full_page}});
}
void BrowserHost::focus(const std::string& selector) {
  command({{"cmd", "focus"}, {"selector", selector}});
  run_until_idle();
}
void BrowserHost::type(const std::string& text) {
  command({{"cmd", "type"}, {"text", text}});
  run_until_idle();
}
void BrowserHost::hover(const std::string& selector) {
  command({{"cmd", "hover"}, {"selector", selector}});
  run_until_idle();
}
void BrowserHost::move_to(int x, int y) {
  command({{"cmd", "move_to"}, {"x", x}, {"y", y}});
  run_until_idle();
}
void BrowserHost::press(const std::string& key) {
  command({{"cmd", "press"}, {"key", key}});
  run_until_idle();
}

// Page messages read here are queued only, so the runtime is not entered again in the middle of
// sending.
void BrowserHost::send_patches(const std::string& batch) { command({{"cmd", "patch"}, {"batch", batch}}); }
void BrowserHost::eval(const std::string& js) { command({{"cmd", "eval"}, {"js", js}}); }
void BrowserHost::eval_value(uint64_t request, const std::string& js) {
  // A failed command has neither kind nor value: {"error": "driver gone"} becomes an error result
  // with that text.
  auto r = command({{"cmd", "eval_value"}, {"js", js}});
  runtime_->resolve_eval(request,
                         EvalResult::from_page(r.value("kind", "error"), r.value("value", r.value("error", ""))));
}

}  // namespace kestrune::ui::testing
