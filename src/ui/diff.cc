/*
 * Turns freshly rendered nodes into writer operations and folds them into the mounted tree.
 * Rendering a component hands its output to diff_children, which pairs old and new nodes, unmounts
 * the leftovers, then patches, moves or mounts from right to left. patch leads back into
 * diff_children through elements, fragments and components, so matched old Node objects survive
 * and take over the new contents. All of this shares the id table: a node gets its id before
 * anything is written for it and gives it up after its removal is written. An anchor is the DOM id
 * to insert before, with 0 when nothing follows.
 */
#include "ui/diff.h"

#include "ui/runtime.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace kestrune::ui {
namespace {

// Tells whether an old node can be patched into the new one. patch reads both nodes as the old
// one's kind, and patch_element never rewrites the tag or the namespace, so a difference in any of
// these, or in the key, forces a fresh mount.
bool same_identity(const Node& a, const Node& b) {
  if (a.kind != b.kind || !(a.key() == b.key())) return false;
  switch (a.kind) {
    case NodeKind::kElement:
      return a.tag == b.tag && (a.flags & kSvgNamespace) == (b.flags & kSvgNamespace);
    case NodeKind::kComponent:
      return a.extra->component->identity() == b.extra->component->identity();
    case NodeKind::kText:
    case NodeKind::kFragment:
      return true;
  }
  return false;
}

// The search starts at n itself, so mount_component passes node.parent to get the enclosing
// component's scope. The result is null when no component with a scope lies above.
Scope* owning_scope(const Node* n) {
  for (; n; n = n->parent) {
    if (n->kind == NodeKind::kComponent && n->extra && n->extra->scope) return n->extra->scope.get();
  }
  return nullptr;
}

// Marks the members of one longest strictly increasing subsequence of `seq`
// (entries < 0 are holes and never members).
std::vector<char> longest_increasing(const std::vector<int>& seq) {
  // tails[k] is the index of the smallest value that ends an increasing run of length k + 1, and
  // prev links each entry to the one before it in its run. For {2, 0, 1, -1}, tails goes [0], [1],
  // [1, 2]; walking back from index 2 marks indexes 2 and 1.
  std::vector<char> member(seq.size(), 0);
  std::vector<int> tails;  // indexes into seq
  std::vector<int> prev(seq.size(), -1);
  for (int i = 0; i < static_cast<int>(seq.size()); ++i) {
    if (seq[i] < 0) continue;
    auto it =
        std::lower_bound(tails.begin(), tails.end(), seq[i], [&](int idx, int value) { return seq[idx] < value; });
    // Read before push_back below, which may reallocate tails and invalidate `it`.
    if (it != tails.begin()) prev[i] = *(it - 1);
    if (it == tails.end()) {
      tails.push_back(i);
    } else {
      *it = i;
    }
  }
  for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = prev[i]) member[i] = 1;
  return member;
}

bool is_prop(const Attr& a) { return a.kind() != AttrKind::kAttribute; }

const Attr* find_named(const CompactVec<Attr>& attrs, std::string_view name) {
  for (const auto& a : attrs) {
    if (a.name() == name) return &a;
  }
  return nullptr;
}

// What the page learns about a listener: its flags, and whether a function is attached. Swapping
// one function for another leaves this number alone, so patch_element sends nothing for it.
int page_flags(const Listener& l) { return l.flags | (l.fn ? 16 : 0); }

}  // namespace

Differ::Differ(Runtime& rt) : rt_(rt) {}

// Takes the most recently freed slot, or extends the table by one. A slot freed at generation 3
// holds (3 << 2) | 2 = 14; shifting that right by 2 and adding 1 gives generation 4, so the new id
// differs from the old one in its upper bits.
uint32_t Differ::allocate_id(Node& owner, bool inline_text) {
  uint32_t index;
  uint32_t generation = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
    generation = static_cast<uint32_t>((slot(index) >> 2) + 1) & 0x3ff;
  } else {
    index = slot_count_;
    if (index > kSlotMask) fatal("ui: more than 4 million live DOM nodes");
    // Slots are added one at a time, so one page is enough: index 511 is the last of page 0 and
    // 512 >> 9 = 1 asks for the next. Existing pages stay where they are.
    if ((index >> kPageBits) >= pages_.size()) pages_.push_back(std::make_unique<uintptr_t[]>(kPageSize));
    ++slot_count_;
  }
  // Node alignment leaves the two lowest pointer bits clear, which is where the tags go.
  slot(index) = reinterpret_cast<uintptr_t>(&owner) | (inline_text ? kInlineTextTag : 0);
  return (generation << kSlotBits) | index;
}

// Changes what a live id refers to without touching its generation, so the id the page already
// holds stays valid while a text switches between inline and node form.
void Differ::point_id(uint32_t id, Node& owner, bool inline_text) {
  slot(id & kSlotMask) = reinterpret_cast<uintptr_t>(&owner) | (inline_text ? kInlineTextTag : 0);
}

// Ignores ids that are out of range, already free or from an earlier generation. The owner is
// dereferenced to check this, so it must still exist and still carry the id when this is called.
void Differ::release_id(uint32_t id) {
  uint32_t index = id & kSlotMask;
  if (index < kFirstSlot || index >= slot_count_) return;
  uintptr_t& entry = slot(index);
  if (entry & kFreeTag) return;
  const Node* owner = reinterpret_cast<const Node*>(entry & ~(kInlineTextTag | kFreeTag));
  uint32_t live = (entry & kInlineTextTag) ? owner->children.text_id() : owner->id;
  if (live != id) return;
  entry = (static_cast<uintptr_t>(id >> kSlotBits) << 2) | kFreeTag;
  free_.push_back(index);
}

Node* Differ::find(uint32_t id) const {
  uint32_t index = id & kSlotMask;
  if (index < kFirstSlot || index >= slot_count_) return nullptr;
  uintptr_t entry = pages_[index >> kPageBits][index & (kPageSize - 1)];
  if (entry & (kInlineTextTag | kFreeTag)) return nullptr;  // an inline text has no node
  Node* n = reinterpret_cast<Node*>(entry);
  // The stored id includes the generation, so an id from before the slot was reused fails here.
  return n->id == id ? n : nullptr;
}

// Depth-first search for the leftmost DOM node. Fragments and components have none of their own,
// so an empty one yields 0 and the caller looks further right.
uint32_t Differ::first_dom(const Node& node) {
  if (node.kind == NodeKind::kElement || node.kind == NodeKind::kText) return node.id;
  for (const auto& c : node.children) {
    if (uint32_t f = first_dom(*c)) return f;
  }
  return 0;
}

uint32_t Differ::dom_parent_of(const Node& node) {
  for (const Node* p = node.parent; p; p = p->parent) {
    if (p->kind == NodeKind::kElement) return p->id;
  }
  return kRootNodeId;
}

// Looks at the siblings to the right, then climbs and repeats. For a fragment [A] followed by B in
// one element, A has no right sibling in the fragment, so the next round starts from the fragment
// and returns B's id.
uint32_t Differ::anchor_after(const Node& node) {
  const Node* n = &node;
  while (n->parent) {
    const Node* p = n->parent;
    bool after = false;
    for (const auto& c : p->children) {
      if (after) {
        if (uint32_t f = first_dom(*c)) return f;
      } else if (c.get() == n) {
        after = true;
      }
    }
    // Siblings of an enclosing element live in another DOM parent and cannot serve as an anchor.
    if (p->kind == NodeKind::kElement) return 0;
    n = p;
  }
  return 0;
}

// Only a fragment without a key is unwrapped; a keyed one stays a node so that its key takes part
// in matching. Unwrapped children still point to the destroyed fragment as parent until
// diff_children sets it.
NodeList Differ::output_children(Element out) {
  if (out.empty()) return NodeList();
  auto node = out.release();
  if (node->kind == NodeKind::kFragment && node->key().empty()) return std::move(node->children);
  return NodeList(std::move(node));
}

void Differ::collect_dom_roots(const Node& node, std::vector<uint32_t>& out) const {
  if (node.kind == NodeKind::kElement || node.kind == NodeKind::kText) {
    out.push_back(node.id);
    return;
  }
  for (const auto& c : node.children) collect_dom_roots(*c, out);
}

// Each root goes before the same anchor, which keeps their order: a then b before x gives a x,
// then a b x.
void Differ::move_dom_roots(Node& node, uint32_t dom_parent, uint32_t before) {
  if (node.kind == NodeKind::kElement || node.kind == NodeKind::kText) {
    writer_.insert(dom_parent, node.id, before);
    return;
  }
  std::vector<uint32_t> roots;
  collect_dom_roots(node, roots);
  for (uint32_t id : roots) writer_.insert(dom_parent, id, before);
}

// Releases ids and disposes scopes bottom-up and writes nothing to the page. It must run while the
// nodes still exist, because release_id reads their ids.
void Differ::forget(Node& node) {
  for (auto& c : node.children) forget(*c);
  if (node.children.has_text()) release_id(node.children.text_id());
  if (node.kind == NodeKind::kElement || node.kind == NodeKind::kText) {
    release_id(node.id);
  } else if (node.kind == NodeKind::kComponent && node.extra && node.extra->scope) {
    node.extra->scope->dispose();
  }
}

// Removing the topmost DOM nodes takes their descendants along on the page, so just the roots are
// written, while forget still visits the whole subtree.
void Differ::unmount(Node& node, bool remove_from_dom) {
  if (remove_from_dom) {
    if (node.kind == NodeKind::kElement || node.kind == NodeKind::kText) {
      writer_.remove(node.id);
    } else {
      std::vector<uint32_t> roots;
      collect_dom_roots(node, roots);
      for (uint32_t id : roots) writer_.remove(id);
    }
  }
  forget(node);
}

// Writes properties that differ from `old`, then resets those that are gone to "" or false. A null
// `old` means a first mount, where there is nothing to reset.
void Differ::write_props(const Node& node, const Node* old) {
  for (const auto& a : node.attrs) {
    if (!is_prop(a)) continue;
    const Attr* o = old ? find_named(old->attrs, a.name()) : nullptr;
    if (o && o->kind() == a.kind() && o->value() == a.value()) continue;
    if (!old && a.value().empty()) continue;  // the DOM's defaults: "" and false
    // If the tree holds "a", the user types "ab" and the render yields "ab", the value differs
    // from the old one but equals the report, so nothing is sent. A different rendered value uses
    // up the report too, but is written.
    if (a.kind() == AttrKind::kStringProperty && node.id == page_value_id_ && a.name() == "value") {
      const bool echo = a.value() == page_value_;
      page_value_id_ = 0;  // one echo per report; the host's own later values are written
      page_value_.clear();
      if (echo) continue;
    }
    if (a.kind() == AttrKind::kStringProperty) {
      writer_.set_prop_string(node.id, a.name(), a.value(), seq_);
    } else {
      writer_.set_prop_bool(node.id, a.name(), !a.value().empty(), seq_);
    }
  }
  if (!old) return;
  for (const auto& o : old->attrs) {
    if (!is_prop(o) || find_named(node.attrs, o.name())) continue;
    if (o.kind() == AttrKind::kStringProperty) {
      writer_.set_prop_string(node.id, o.name(), "", seq_);
    } else {
      writer_.set_prop_bool(node.id, o.name(), false, seq_);
    }
  }
}

// Assigns the id, writes the creation operations and inserts before `anchor`. The caller sets
// node.parent first, since a nested component climbs it to find its owning scope.
void Differ::mount(Node& node, uint32_t dom_parent, uint32_t anchor) {
  switch (node.kind) {
    case NodeKind::kText:
      node.id = allocate_id(node, false);
      writer_.create_text(node.id, node.tag);
      writer_.insert(dom_parent, node.id, anchor);
      return;
    case NodeKind::kElement: {
      node.id = allocate_id(node, false);
      writer_.create_element(node.id, node.tag, node.flags & kSvgNamespace);
      for (const auto& a : node.attrs) {
        if (!is_prop(a)) writer_.set_attr(node.id, a.name(), a.value());
      }
      if (node.flags & kInnerHtml) {
        writer_.set_html(node.id, node.extra->content);
      } else if (node.flags & kOpaque) {
        writer_.set_text(node.id, node.extra->content);
      } else if (node.children.has_text()) {
        // The same operations as for a text node of its own.
        uint32_t text_id = allocate_id(node, true);
        // release_id compares against this stored id, so it must be set for the slot ever to be
        // freed.
        node.children.set_text_id(text_id);
        writer_.create_text(text_id, node.children.text());
        writer_.insert(node.id, text_id, 0);
      } else {
        for (auto& c : node.children) {
          c->parent = &node;
          mount(*c, node.id, 0);
        }
      }
      // Comes after the children because a select's value only takes hold once its options exist.
      write_props(node, nullptr);
      if (node.extra) {
        for (const auto& l : node.extra->listeners) writer_.listen(node.id, event_type_name(l.type), page_flags(l));
      }
      // Inserted last, so the element enters its parent with its content already built.
      writer_.insert(dom_parent, node.id, anchor);
      return;
    }
    case NodeKind::kFragment:
      for (auto& c : node.children) {
        c->parent = &node;
        mount(*c, dom_parent, anchor);
      }
      return;
    case NodeKind::kComponent:
      mount_component(node, dom_parent, anchor);
      return;
  }
}

// The scope is stored on the node before the first render, so components mounted during that
// render find it through owning_scope.
void Differ::mount_component(Node& node, uint32_t dom_parent, uint32_t anchor) {
  auto scope = std::make_shared<Scope>(rt_, owning_scope(node.parent), &node);
  node.extra->scope = scope;
  render_component_into(node, *scope, dom_parent, anchor);
}

// Serves the first mount and later renders alike: a new component has no children yet, so
// diff_children takes its plain mount path.
void Differ::render_component_into(Node& node, Scope& scope, uint32_t dom_parent, uint32_t anchor) {
  Element out = scope.render();
  diff_children(node, output_children(std::move(out)), dom_parent, anchor);
}

// Place and anchor are worked out from the current tree, not remembered, since siblings may have
// changed since the last render. A scope without a node or no longer mounted is ignored.
void Differ::rerender(Scope& scope) {
  Node* n = scope.node();
  if (!n || !scope.mounted()) return;
  render_component_into(*n, scope, dom_parent_of(*n), anchor_after(*n));
}

// Requires same_identity(old, next) and leaves `next` partly moved from. Elements and texts stay
// where they are, so the anchor matters just for the children of fragments and components.
void Differ::patch(Node& old, Node& next, uint32_t dom_parent, uint32_t anchor) {
  switch (old.kind) {
    case NodeKind::kText:
      if (!(old.tag == next.tag)) {
        writer_.set_text(old.id, next.tag);
        old.tag = std::move(next.tag);
      }
      return;
    case NodeKind::kElement:
      patch_element(old, next);
      return;
    case NodeKind::kFragment:
      diff_children(old, std::move(next.children), dom_parent, anchor);
      return;
    case NodeKind::kComponent: {
      Scope& scope = *old.extra->scope;
      // Equal props on a scope that is not dirty leave the whole subtree untouched; a dirty scope
      // renders even when the props are equal.
      if (!scope.dirty() && old.extra->component->same_props(*next.extra->component)) return;
      old.extra->component = std::move(next.extra->component);
      render_component_into(old, scope, dom_parent, anchor);
      return;
    }
  }
}

// Writes differences in attributes, listeners, content and properties in that order, and only then
// moves the new fields into `old`, because each comparison needs the old values intact.
void Differ::patch_element(Node& old, Node& next) {
  const uint32_t id = old.id;
  // write_props takes the id from the new node, which was never mounted and has none.
  next.id = id;
  for (const auto& a : next.attrs) {
    if (is_prop(a)) continue;
    const Attr* o = find_named(old.attrs, a.name());
    if (!o || is_prop(*o) || !(o->value() == a.value())) writer_.set_attr(id, a.name(), a.value());
  }
  for (const auto& o : old.attrs) {
    if (is_prop(o)) continue;
    const Attr* a = find_named(next.attrs, o.name());
    if (!a || is_prop(*a)) writer_.remove_attr(id, o.name());
  }

  static const CompactVec<Listener> kNone;
  const auto& old_ls = old.extra ? old.extra->listeners : kNone;
  const auto& new_ls = next.extra ? next.extra->listeners : kNone;
  for (const auto& l : new_ls) {
    auto it = std::find_if(old_ls.begin(), old_ls.end(), [&](const Listener& o) { return o.type == l.type; });
    if (it == old_ls.end() || page_flags(*it) != page_flags(l))
      writer_.listen(id, event_type_name(l.type), page_flags(l));
  }
  for (const auto& o : old_ls) {
    auto it = std::find_if(new_ls.begin(), new_ls.end(), [&](const Listener& l) { return l.type == o.type; });
    if (it == new_ls.end()) writer_.unlisten(id, event_type_name(o.type));
  }

  const uint8_t content_mask = kInnerHtml | kOpaque;
  const uint8_t old_mode = old.flags & content_mask;
  const uint8_t new_mode = next.flags & content_mask;
  if (new_mode) {
    // Wholesale content has no nodes in this tree, so the ids and scopes of the former children
    // must be released before it replaces them.
    if (!old_mode) drop_children(old);
    if (old_mode != new_mode || old.extra->content != next.extra->content) {
      if (new_mode & kInnerHtml) {
        writer_.set_html(id, next.extra->content);
      } else {
        writer_.set_text(id, next.extra->content);
      }
    }
  } else {
    // Clears page content that no node here accounts for, before real children are added.
    if (old_mode) writer_.set_text(id, "");
    patch_children(old, next);
  }

  write_props(next, &old);

  old.attrs = std::move(next.attrs);
  old.flags = next.flags;
  // The key is not carried over because same_identity already required it to be equal.
  if (next.extra) {
    auto& e = old.ensure_extra();
    e.listeners = std::move(next.extra->listeners);
    e.content = std::move(next.extra->content);
  } else if (old.extra) {
    old.extra->listeners.clear();
    old.extra->content = Str();
  }
}

// An inline text has a DOM id but no Node, so unmount cannot reach it and it is removed
// separately.
void Differ::drop_children(Node& node) {
  if (node.children.has_text()) {
    writer_.remove(node.children.text_id());
    release_id(node.children.text_id());
  }
  for (auto& c : node.children) unmount(*c, true);
  node.children.clear();
}

// An element's inline text becomes a text node child with the same DOM id.
void Differ::expand_text(Node& element) {
  // Read before take_text, which resets the list and the id with it.
  uint32_t text_id = element.children.text_id();
  auto t = detail::text_node(element.children.take_text());
  t->id = text_id;
  t->parent = &element;
  point_id(text_id, *t, false);
  element.children.push_back(std::move(t));
}

// An element left with one plain text child keeps it inline again.
void Differ::collapse_text(Node& element) {
  if (element.children.size() != 1) return;
  Node& only = *element.children[0];
  // A keyed text stays a node, as the inline form has no place for a key. Neither this nor
  // expand_text writes to the page; only the bookkeeping changes.
  if (only.kind != NodeKind::kText || !only.key().empty() || !NodeList::fits_inline(only.tag.size())) return;
  uint32_t text_id = only.id;
  Str text = std::move(only.tag);
  element.children.set_text(std::move(text), text_id);  // frees the text node
  point_id(text_id, element, true);
}

void Differ::patch_children(Node& old, Node& next) {
  NodeList& have = old.children;
  NodeList& want = next.children;
  if (have.has_text() && want.has_text()) {
    if (have.text() != want.text()) writer_.set_text(have.text_id(), want.text());
    // The id is read as an argument, before set_text clears the list that holds it.
    have.set_text(want.take_text(), have.text_id());
    return;
  }
  if (!have.has_text() && !want.has_text()) {
    diff_children(old, std::move(want), old.id, 0);
    return;
  }
  // Between an inline text and child nodes: diff as nodes, then fold back.
  if (have.has_text()) expand_text(old);
  NodeList kids = want.has_text() ? NodeList(detail::text_node(want.take_text())) : std::move(want);
  diff_children(old, std::move(kids), old.id, 0);
  collapse_text(old);
}

void Differ::diff_children(Node& owner, NodeList&& next, uint32_t dom_parent, uint32_t anchor) {
  auto& old = owner.children;
  const std::size_t no = old.size();
  const std::size_t nn = next.size();

  if (no == 0) {
    // Plain mount, in order, each before the same anchor.
    for (auto& c : next) {
      c->parent = &owner;
      mount(*c, dom_parent, anchor);
    }
    old = std::move(next);
    return;
  }

  // match[j] is the old index that new child j reuses, or -1 to mount it; used[i] keeps an old
  // child from being taken twice.
  std::vector<int> match(nn, -1);
  std::vector<char> used(no, 0);

  // Unchanged runs at both ends.
  std::size_t start = 0;
  while (start < no && start < nn && same_identity(*old[start], *next[start])) {
    match[start] = static_cast<int>(start);
    used[start] = 1;
    ++start;
  }
  std::size_t end_old = no;
  std::size_t end_new = nn;
  // Stopping at `start` keeps the suffix from reusing the prefix: from one unkeyed x to two, the
  // first takes the old node and the second is mounted.
  while (end_old > start && end_new > start && same_identity(*old[end_old - 1], *next[end_new - 1])) {
    match[end_new - 1] = static_cast<int>(end_old - 1);
    used[end_old - 1] = 1;
    --end_old;
    --end_new;
  }

  // The middle: by key where there are keys, else by position.
  bool keyed = false;
  for (std::size_t i = start; i < end_old && !keyed; ++i) keyed = !old[i]->key().empty();
  for (std::size_t j = start; j < end_new && !keyed; ++j) keyed = !next[j]->key().empty();
  if (start < end_new && start < end_old) {
    if (keyed) {
      std::unordered_map<std::string_view, int> by_key;
      std::vector<int> unkeyed_old;
      by_key.reserve(end_old - start);
      for (std::size_t i = start; i < end_old; ++i) {
        if (old[i]->key().empty()) {
          unkeyed_old.push_back(static_cast<int>(i));
        } else {
          // With duplicate keys the first old child is kept in the map. A second new child with
          // that key finds it used and is mounted afresh.
          by_key.emplace(old[i]->key().view(), static_cast<int>(i));
        }
      }
      std::size_t next_unkeyed = 0;
      for (std::size_t j = start; j < end_new; ++j) {
        int i = -1;
        if (next[j]->key().empty()) {
          // The cursor advances even if the identity check below fails, so each unkeyed old child
          // is offered once.
          if (next_unkeyed < unkeyed_old.size()) i = unkeyed_old[next_unkeyed++];
        } else if (auto it = by_key.find(next[j]->key().view()); it != by_key.end()) {
          i = it->second;
        }
        if (i >= 0 && !used[i] && same_identity(*old[i], *next[j])) {
          match[j] = i;
          used[i] = 1;
        }
      }
    } else {
      for (std::size_t j = start; j < end_new && j < end_old; ++j) {
        if (same_identity(*old[j], *next[j])) {
          match[j] = static_cast<int>(j);
          used[j] = 1;
        }
      }
    }
  }

  for (std::size_t i = 0; i < no; ++i) {
    if (!used[i]) unmount(*old[i], true);
  }

  // Nodes of the middle that keep their relative order stay; the rest move.
  std::vector<int> middle(end_new - start);
  // From keyed a b c d to a c b d, the ends are trimmed and the middle is {2, 1}. Index 1 is
  // marked, so b stays and c is moved before it.
  for (std::size_t j = start; j < end_new; ++j) middle[j - start] = match[j];
  std::vector<char> stays = longest_increasing(middle);

  NodeList result;
  result.resize(nn);
  // Going right to left, `cur` always names a DOM node that is already in its final place, or the
  // caller's anchor.
  uint32_t cur = anchor;
  for (std::size_t jj = nn; jj-- > 0;) {
    if (match[jj] >= 0) {
      auto& kept = old[match[jj]];
      patch(*kept, *next[jj], dom_parent, cur);
      bool in_middle = jj >= start && jj < end_new;
      // Moved after patching, so the roots are those the node has now. Trimmed ends never need a
      // move.
      if (in_middle && !stays[jj - start]) move_dom_roots(*kept, dom_parent, cur);
      result[jj] = std::move(kept);
    } else {
      next[jj]->parent = &owner;
      mount(*next[jj], dom_parent, cur);
      result[jj] = std::move(next[jj]);
    }
    result[jj]->parent = &owner;
    // A child without DOM nodes leaves the anchor as it was.
    if (uint32_t f = first_dom(*result[jj])) cur = f;
  }
  // Also frees the unmounted old nodes, which the list has held until here.
  old = std::move(result);
}

}  // namespace kestrune::ui
