// A small model of the page applier for unit tests: applies patch batches to
// an in-memory DOM and prints it. The real applier (assets/ui/runtime.js) is
// checked against the same trees in headless Chromium.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrune::ui::testing {

class FakeDom {
 public:
  FakeDom();
  // Applies one batch; returns false (with `error`) on an operation that the
  // page would reject (unknown node, insert into a text node...).
  bool apply(const std::string& batch);
  // Markup of the root's children; attributes sorted, properties as "prop:x".
  std::string html() const;
  const std::string& error() const { return error_; }
  std::size_t live_nodes() const { return nodes_.size(); }

 private:
  struct DomNode {
    bool text = false;
    std::string tag;
    std::string data;
    std::map<std::string, std::string> attrs;
    std::map<std::string, std::string> props;
    std::map<std::string, int> listeners;
    std::vector<uint32_t> children;
    uint32_t parent = 0;
    std::string html;
  };
  void detach(uint32_t id);
  void drop(uint32_t id);
  void print(uint32_t id, std::string& out) const;
  std::map<uint32_t, DomNode> nodes_;
  std::string error_;
};

}  // namespace kestrune::ui::testing
