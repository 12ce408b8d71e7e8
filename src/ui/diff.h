// The keyed diff: patches the mounted tree in place to match a freshly
// rendered one and writes the page operations that do the same to the DOM.
// Matched nodes keep their DOM node and, for components, their scope; a list
// is matched by key where any child has one (else by position), unchanged
// runs at both ends are skipped, and only nodes outside the longest
// increasing run of old positions are moved. Internal to the runtime.
#pragma once

#include "ui/element.h"
#include "ui/patch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::ui {

class Runtime;
class Scope;

class Differ {
 public:
  explicit Differ(Runtime& rt);

  // Replaces owner's children with `next` (already rendered output).
  void diff_children(Node& owner, NodeList&& next, uint32_t dom_parent, uint32_t anchor);
  // Re-renders a dirty component on its own, in its place.
  void rerender(Scope& scope);
  // Unmounts and removes a subtree (its scopes die).
  void unmount(Node& node, bool remove_from_dom);

  Node* find(uint32_t id) const;
  PatchWriter& writer() { return writer_; }
  void set_seq(uint64_t seq) { seq_ = seq; }
  // The value the page reported last for a control (input and change events).
  // A rendered value equal to it is already in the DOM: it is not sent back, so
  // a keystroke in a long text does not send the whole text to the page again.
  void note_page_value(uint32_t id, std::string value) {
    page_value_id_ = id;
    page_value_ = std::move(value);
  }
  std::size_t live_nodes() const { return slot_count_ - free_.size() - kFirstSlot; }

  // The element that holds a node's DOM nodes, and the DOM node after them.
  static uint32_t dom_parent_of(const Node& node);
  static uint32_t anchor_after(const Node& node);
  static uint32_t first_dom(const Node& node);

  // Turns a component's rendered Element into its list of children.
  static NodeList output_children(Element out);

 private:
  void mount(Node& node, uint32_t dom_parent, uint32_t anchor);
  void mount_component(Node& node, uint32_t dom_parent, uint32_t anchor);
  void patch(Node& old, Node& next, uint32_t dom_parent, uint32_t anchor);
  void patch_element(Node& old, Node& next);
  void patch_children(Node& old, Node& next);
  void drop_children(Node& node);
  void expand_text(Node& element);
  void collapse_text(Node& element);
  void render_component_into(Node& node, Scope& scope, uint32_t dom_parent, uint32_t anchor);
  void move_dom_roots(Node& node, uint32_t dom_parent, uint32_t before);
  void collect_dom_roots(const Node& node, std::vector<uint32_t>& out) const;
  void write_props(const Node& node, const Node* old);
  void forget(Node& node);

  // DOM node ids: a slot index in the low bits and the slot's generation above
  // it, so a slot is reused without an old id ever naming the new node (an
  // event for a node that went away finds nothing). A slot holds its node; or,
  // tagged, the element whose inline text the id names; or, when free, the
  // generation it last had. Slots come in pages: no doubling slack.
  uint32_t allocate_id(Node& owner, bool inline_text);
  void point_id(uint32_t id, Node& owner, bool inline_text);
  void release_id(uint32_t id);
  uintptr_t& slot(uint32_t index) { return pages_[index >> kPageBits][index & (kPageSize - 1)]; }
  static constexpr uint32_t kSlotBits = 22;
  static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
  static constexpr uint32_t kFirstSlot = 2;  // 0 is "none", 1 the page's root container
  static constexpr uint32_t kPageBits = 9;
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  static constexpr uintptr_t kInlineTextTag = 1;
  static constexpr uintptr_t kFreeTag = 2;

  Runtime& rt_;
  PatchWriter writer_;
  std::vector<std::unique_ptr<uintptr_t[]>> pages_;
  uint32_t slot_count_ = kFirstSlot;
  std::vector<uint32_t> free_;
  uint64_t seq_ = 0;
  uint32_t page_value_id_ = 0;
  std::string page_value_;
};

}  // namespace kestrune::ui
