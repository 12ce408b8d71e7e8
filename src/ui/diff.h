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
#include <unordered_map>
#include <vector>

namespace kestrune::ui {

class Runtime;
class Scope;

class Differ {
 public:
  explicit Differ(Runtime& rt);

  // Replaces owner's children with `next` (already rendered output).
  void diff_children(Node& owner, std::vector<std::unique_ptr<Node>>&& next, uint32_t dom_parent,
                     uint32_t anchor);
  // Re-renders a dirty component on its own, in its place.
  void rerender(Scope& scope);
  // Unmounts and removes a subtree (its scopes die).
  void unmount(Node& node, bool remove_from_dom);

  Node* find(uint32_t id) const;
  PatchWriter& writer() { return writer_; }
  void set_seq(uint64_t seq) { seq_ = seq; }
  std::size_t live_nodes() const { return ids_.size(); }

  // The element that holds a node's DOM nodes, and the DOM node after them.
  static uint32_t dom_parent_of(const Node& node);
  static uint32_t anchor_after(const Node& node);
  static uint32_t first_dom(const Node& node);

  // Turns a component's rendered Element into its list of children.
  static std::vector<std::unique_ptr<Node>> output_children(Element out);

 private:
  void mount(Node& node, uint32_t dom_parent, uint32_t anchor);
  void mount_component(Node& node, uint32_t dom_parent, uint32_t anchor);
  void patch(Node& old, Node& next, uint32_t dom_parent, uint32_t anchor);
  void patch_element(Node& old, Node& next);
  void render_component_into(Node& node, Scope& scope, uint32_t dom_parent, uint32_t anchor);
  void move_dom_roots(Node& node, uint32_t dom_parent, uint32_t before);
  void collect_dom_roots(const Node& node, std::vector<uint32_t>& out) const;
  void write_props(const Node& node, const Node* old);
  void forget(Node& node);

  Runtime& rt_;
  PatchWriter writer_;
  std::unordered_map<uint32_t, Node*> ids_;
  uint32_t next_id_ = 2;  // 1 is the page's root container
  uint64_t seq_ = 0;
};

}  // namespace kestrune::ui
