// A Transport backed by headless Chromium (tools/ui-e2e/driver.js): patch
// batches go to the real page applier, the page's events come back to the
// runtime. For tests only; `ok()` is false (with a reason) when Chromium
// cannot start on this machine.
#pragma once

#include "ui/runtime.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <string>

namespace kestrune::ui::testing {

class BrowserHost final : public Transport {
 public:
  // With `assets_dir` (the built web-view assets) the page is the real boot
  // page with its stylesheets and fonts; without, a bare page with the applier.
  explicit BrowserHost(const std::string& assets_dir = "");
  ~BrowserHost() override;

  bool ok() const { return ok_; }
  const std::string& skip_reason() const { return skip_reason_; }
  Runtime& runtime() { return *runtime_; }

  void mount(Element root);
  // Delivers the page's messages and runs the queue until both are quiet.
  void run_until_idle();
  // Sends one driver command and waits for its answer.
  nlohmann::json command(nlohmann::json cmd);
  std::string html();
  nlohmann::json js(const std::string& expr);
  void click(const std::string& selector);
  void focus(const std::string& selector);
  // The pointer onto the element's centre, or to a page position.
  void hover(const std::string& selector);
  void move_to(int x, int y);
  void type(const std::string& text);
  void press(const std::string& key);
  // A built stylesheet (fonts it names are inlined), and a PNG of the page.
  void add_stylesheet(const std::string& path);
  void screenshot(const std::string& path, int width = 0, int height = 0, bool full_page = false);
  const std::vector<std::string>& page_errors() const { return page_errors_; }

  void send_patches(const std::string& batch) override;
  void eval(const std::string& js) override;
  void eval_value(uint64_t request, const std::string& js) override;

 private:
  bool read_line(std::string& line, int timeout_ms);
  void handle_unsolicited(const nlohmann::json& j);

  bool ok_ = false;
  std::string skip_reason_;
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  uint64_t next_rid_ = 1;
  std::deque<std::string> page_messages_;
  std::vector<std::string> page_errors_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace kestrune::ui::testing
