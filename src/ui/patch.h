// The patch operations sent to the page applier (assets/ui/runtime.js), each
// a JSON array [opcode, ...]. Node ids are small host-assigned integers; the
// page's root container is id 1. Keep the opcodes in step with runtime.js.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::ui {

enum class Op : int {
  kCreateElement = 0,  // [0, id, tag, svg(0|1)]
  kCreateText = 1,     // [1, id, text]
  kSetAttr = 2,        // [2, id, name, value]
  kRemoveAttr = 3,     // [3, id, name]
  kSetProp = 4,        // [4, id, name, value(string|bool), seq]
  kSetText = 5,        // [5, id, text]   text node data, or an element's whole text
  kInsert = 6,         // [6, parent, id, before(0 = append)]  also moves
  kRemove = 7,         // [7, id]
  kSetHtml = 8,        // [8, id, sanitized html]
  kListen = 9,         // [9, id, event type name, flags]
  kUnlisten = 10,      // [10, id, event type name]
};

inline constexpr uint32_t kRootNodeId = 1;

class PatchWriter {
 public:
  void create_element(uint32_t id, std::string_view tag, bool svg);
  void create_text(uint32_t id, std::string_view text);
  void set_attr(uint32_t id, std::string_view name, std::string_view value);
  void remove_attr(uint32_t id, std::string_view name);
  void set_prop_string(uint32_t id, std::string_view name, std::string_view value, uint64_t seq);
  void set_prop_bool(uint32_t id, std::string_view name, bool value, uint64_t seq);
  void set_text(uint32_t id, std::string_view text);
  void insert(uint32_t parent, uint32_t id, uint32_t before);
  void remove(uint32_t id);
  void set_html(uint32_t id, std::string_view html);
  void listen(uint32_t id, std::string_view type, int flags);
  void unlisten(uint32_t id, std::string_view type);

  bool empty() const { return count_ == 0; }
  std::size_t count() const { return count_; }
  // The batch as a JSON array; the writer is empty afterwards.
  std::string take();

 private:
  void begin(Op op);
  void num(uint64_t v);
  void str(std::string_view s);
  void end() { out_ += ']'; }
  std::string out_;
  std::size_t count_ = 0;
};

// Appends `s` as a JSON string literal (quotes included). Safe to splice into
// a script: '<', '>', '&' and U+2028/U+2029 are escaped too.
void append_json_string(std::string& out, std::string_view s);
std::string js_literal(std::string_view s);

}  // namespace kestrune::ui
