/*
 * Builds unmounted node trees and holds the storage they use. Attribute makers return an AttrArg
 * that may be marked to be dropped; the detail functions attach it, merge duplicates and add
 * children, and finish makes the last checks and wraps the node in an Element. Attr and NodeList
 * keep strings and pointers in packed raw fields, so ownership passes in and out through
 * Str::release and Str::adopt, and an object that gave its contents away must be reset. Class and
 * style strings may point into a process-wide table guarded by a mutex.
 */
#include "ui/element.h"

#include "ui/url_policy.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace kestrune::ui {
namespace {

// Indexed by the numeric value of EventType, in both directions, so the order must follow the
// enum.
constexpr std::array<std::string_view, kEventTypeCount> kEventNames = {
    "click",     "mousedown", "input",  "change",  "keydown",  "submit",     "dragover",
    "dragleave", "drop",      "scroll", "focusin", "focusout", "mouseenter", "mouseleave",
};

// Elements that load or run code, or change how the document is read; the
// DSL refuses them (the boot page carries every script the app needs).
constexpr std::string_view kRefusedTags[] = {
    "script", "object", "embed", "base", "meta", "link", "frame", "frameset", "applet", "noscript", "template",
};

// Accepts 1 to 64 ASCII characters starting with a letter. The "on" test is a prefix test, so
// "once" is refused along with "onclick".
bool valid_attr_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  char first = name[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == ':' || c == '.';
    if (!ok) return false;
  }
  if (starts_with_ignore_case(name, "on")) return false;  // inline event handlers run script
  for (std::string_view refused : {"formaction", "action", "http-equiv", "xlink:href"}) {
    // Equal length plus a prefix match makes this a whole-name comparison that ignores case:
    // "Action" is refused, "actions" is not.
    if (name.size() == refused.size() && starts_with_ignore_case(name, refused)) return false;
  }
  return true;
}

// Splits at spaces, drops one token in any letter case and joins the rest with single spaces:
// "allow-scripts  Allow-Same-Origin allow-forms" becomes "allow-scripts allow-forms".
std::string without_same_origin(std::string_view v) {
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && v[i] == ' ') ++i;
    std::size_t j = i;
    while (j < v.size() && v[j] != ' ') ++j;
    std::string_view token = v.substr(i, j - i);
    if (!token.empty() && !(token.size() == 17 && starts_with_ignore_case(token, "allow-same-origin"))) {
      if (!out.empty()) out += ' ';
      out += token;
    }
    i = j;
  }
  return out;
}

// Class lists and styles repeat across every row of a list, and are mostly
// built or picked at run time (a ternary of literals is a plain pointer): one
// shared copy of each, kept for the life of the process. Bounded, so that
// values made from data (widths, positions) cannot grow it without end.
Str shared_value(Str s) {
  constexpr std::size_t kMaxValue = 512;
  constexpr std::size_t kBudget = 1 << 20;
  constexpr std::size_t kChunk = 16 << 10;
  // An unowned string needs no copy of its own, and a long one would use up the budget quickly.
  if (!s.owned() || s.size() > kMaxValue) return s;
  struct Table {
    std::mutex mu;
    std::unordered_set<std::string_view> values;
    std::vector<char*> chunks;
    // Starts out as full, so the first value stored allocates the first chunk.
    std::size_t used = kChunk;  // in the newest chunk
    std::size_t bytes = 0;
  };
  static Table* table = new Table();  // never freed: trees anywhere may point into it
  std::lock_guard lock(table->mu);
  if (auto it = table->values.find(s.view()); it != table->values.end()) return Str::literal(*it);
  // Once the budget is spent new values keep their own buffer, while values already in the table
  // are still found and shared.
  if (table->bytes + s.size() + 1 > kBudget) return s;
  // A value takes at most 513 bytes with its terminator, so it fits a new 16384-byte chunk. The
  // unused tail of the old chunk is given up.
  if (table->used + s.size() + 1 > kChunk) {
    table->chunks.push_back(new char[kChunk]);
    table->used = 0;
  }
  char* copy = table->chunks.back() + table->used;
  std::memcpy(copy, s.data(), s.size());
  copy[s.size()] = '\0';
  table->used += s.size() + 1;
  table->bytes += s.size() + 1;
  // The set must key on the copy in the chunk, because the buffer of `s` goes away when this
  // returns.
  std::string_view shared(copy, s.size());
  table->values.insert(shared);
  return Str::literal(shared);
}

}  // namespace

// ---- Attr ---------------------------------------------------------------------------

// A list of a thousand rows holds these ten thousand times over.
static_assert(sizeof(Attr) == 24 && sizeof(NodeList) == 16 && sizeof(Node) == 72);

// Takes both buffers over from the Str arguments and records in owned_ which of them must be
// freed. The name length is stored in 16 bits, so a longer name is replaced by an empty one.
Attr::Attr(Str name, Str value, AttrKind kind) : kind_(kind) {
  if (name.size() > UINT16_MAX) name = Str();  // never a valid name
  auto n = std::move(name).release();
  auto v = std::move(value).release();
  name_ = n.data;
  name_size_ = static_cast<uint16_t>(n.size);
  value_ = v.data;
  value_size_ = v.size;
  owned_ = static_cast<uint8_t>((n.owned ? kNameOwned : 0) | (v.owned ? kValueOwned : 0));
}

Attr::Attr(const Attr& o)
    : Attr(Str::copy_of({o.name_, o.name_size_, (o.owned_ & kNameOwned) != 0}),
           Str::copy_of({o.value_, o.value_size_, (o.owned_ & kValueOwned) != 0}), o.kind_) {}

Attr::Attr(Attr&& o) noexcept
    : name_(o.name_),
      value_(o.value_),
      value_size_(o.value_size_),
      name_size_(o.name_size_),
      kind_(o.kind_),
      owned_(o.owned_) {
  // The source must forget its buffers, or both destructors would free them.
  o.name_ = o.value_ = "";
  o.name_size_ = 0;
  o.value_size_ = 0;
  o.owned_ = 0;
}

// The argument is already a copy or a moved value, so swapping is enough, and the former contents
// are freed with `o`.
Attr& Attr::operator=(Attr o) noexcept {
  swap(o);
  return *this;
}

Attr::~Attr() {
  // Each temporary Str takes a buffer back and frees it if it was owned.
  Str::adopt({name_, name_size_, (owned_ & kNameOwned) != 0});
  Str::adopt({value_, value_size_, (owned_ & kValueOwned) != 0});
}

void Attr::swap(Attr& o) noexcept {
  std::swap(name_, o.name_);
  std::swap(value_, o.value_);
  std::swap(value_size_, o.value_size_);
  std::swap(name_size_, o.name_size_);
  std::swap(kind_, o.kind_);
  std::swap(owned_, o.owned_);
}

void Attr::set_value(Str v) {
  Str::adopt({value_, value_size_, (owned_ & kValueOwned) != 0});
  auto parts = std::move(v).release();
  value_ = parts.data;
  value_size_ = parts.size;
  // Only the value's ownership bit changes; the name keeps its own.
  owned_ = static_cast<uint8_t>((owned_ & kNameOwned) | (parts.owned ? kValueOwned : 0));
}

// ---- NodeList -----------------------------------------------------------------------

NodeList::NodeList(std::unique_ptr<Node> only) : NodeList() { push_back(std::move(only)); }

NodeList::NodeList(NodeList&& o) noexcept : heap_(nullptr) { *this = std::move(o); }

// The storage has three forms: an inline text flagged in size_, a single pointer held in place
// when cap_ is 1, or a heap array. has_text() must be tested first, because cap_ holds the text's
// DOM id in that form. Text and array move by address, while the single pointer has to be moved
// and destroyed as an object.
NodeList& NodeList::operator=(NodeList&& o) noexcept {
  if (this == &o) return *this;
  release_storage();
  if (o.has_text()) {
    text_ = o.text_;
  } else if (o.cap_ == 1) {
    ::new (&one_) std::unique_ptr<Node>(std::move(o.one_));
    o.one_.~unique_ptr();
  } else {
    heap_ = o.heap_;
  }
  size_ = o.size_;
  cap_ = o.cap_;
  o.heap_ = nullptr;
  o.size_ = 0;
  o.cap_ = 0;
  return *this;
}

NodeList::~NodeList() { release_storage(); }

void NodeList::release_storage() {
  if (has_text()) {
    Str::adopt({text_, size_ & kTextSizeMask, (size_ & kTextOwned) != 0});
  } else if (cap_ == 1) {
    one_.~unique_ptr();
  } else if (heap_) {
    // Runs to the capacity, not the size, since grow_to constructs the spare entries too.
    for (uint32_t i = 0; i < cap_; ++i) heap_[i].~unique_ptr();
    ::operator delete(heap_);
  }
  heap_ = nullptr;
  size_ = 0;
  cap_ = 0;
}

// Every entry up to the capacity is a constructed (maybe empty) pointer.
void NodeList::grow_to(std::size_t n) {
  // Callers release an inline text first, as its cap_ is an id and would be misread as a capacity
  // here.
  if (n <= cap_) return;
  if (cap_ == 0 && n == 1) {
    ::new (&one_) std::unique_ptr<Node>();
    cap_ = 1;
    return;
  }
  auto* fresh = static_cast<std::unique_ptr<Node>*>(::operator new(n * sizeof(std::unique_ptr<Node>)));
  std::unique_ptr<Node>* old = items();
  for (std::size_t i = 0; i < n; ++i) {
    ::new (fresh + i) std::unique_ptr<Node>(i < size_ ? std::move(old[i]) : nullptr);
  }
  uint32_t size = size_;
  // Destroys the old entries, which are empty after the move, and resets size_, hence the copy
  // taken above.
  release_storage();
  heap_ = fresh;
  size_ = size;
  cap_ = static_cast<uint32_t>(n);
}

void NodeList::push_back(std::unique_ptr<Node> n) {
  if (has_text()) release_storage();
  // Capacity goes 1, 2, 3, 4, then 8, 16 and so on, so short lists carry no spare entries.
  if (size_ == cap_) grow_to(cap_ < 4 ? cap_ + 1 : cap_ * 2);
  items()[size_++] = std::move(n);
}

void NodeList::reserve(std::size_t n) {
  if (has_text()) release_storage();
  grow_to(n);
}

// Entries added by growing are null until assigned; diff_children fills such a list from the back.
void NodeList::resize(std::size_t n) {
  reserve(n);
  size_ = static_cast<uint32_t>(n);
}

void NodeList::clear() { release_storage(); }

// Replaces whatever the list held. The DOM id goes into cap_, and the length shares size_ with the
// mode and ownership bits.
void NodeList::set_text(Str text, uint32_t id) {
  release_storage();
  auto parts = std::move(text).release();
  text_ = parts.data;
  size_ = kTextMode | (parts.owned ? kTextOwned : 0) | (parts.size & kTextSizeMask);
  cap_ = id;
}

Str NodeList::take_text() {
  if (!has_text()) return Str();
  Str out = Str::adopt({text_, size_ & kTextSizeMask, (size_ & kTextOwned) != 0});
  // Reset by hand, not through release_storage, because the returned Str now owns the buffer.
  heap_ = nullptr;
  size_ = 0;
  cap_ = 0;
  return out;
}

Str NodeList::copy_text() const {
  if (!has_text()) return Str();
  return Str::copy_of({text_, size_ & kTextSizeMask, (size_ & kTextOwned) != 0});
}

// ---- nodes --------------------------------------------------------------------------

std::string_view event_type_name(EventType type) { return kEventNames[static_cast<int>(type)]; }

// An unknown name gives nullopt, so a name coming from outside is never turned into an invalid
// enum value.
std::optional<EventType> event_type_from_name(std::string_view name) {
  for (int i = 0; i < kEventTypeCount; ++i) {
    if (kEventNames[i] == name) return static_cast<EventType>(i);
  }
  return std::nullopt;
}

const Attr* Node::find_attr(std::string_view name) const {
  for (const auto& a : attrs) {
    if (a.name() == name) return &a;
  }
  return nullptr;
}

// An entry without a function does not count, even though it may carry flags.
bool Node::has_listener(EventType type) const {
  if (!extra) return false;
  for (const auto& l : extra->listeners) {
    if (l.type == type && l.fn) return true;
  }
  return false;
}

// Deep copy in unmounted state: DOM ids, the text's id and the component's scope are not copied,
// and the parent of the top node is left unset.
std::unique_ptr<Node> Node::clone() const {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  n->flags = flags;
  n->tag = tag;
  n->attrs = attrs;
  if (children.has_text()) {
    n->children.set_text(children.copy_text());
  } else {
    // Kept out of the text case because reserve would discard the text just set.
    n->children.reserve(children.size());
  }
  for (const auto& c : children) {
    auto copy = c->clone();
    copy->parent = n.get();
    n->children.push_back(std::move(copy));
  }
  if (extra) {
    auto& e = n->ensure_extra();
    e.listeners = extra->listeners;
    e.key = extra->key;
    e.content = extra->content;
    if (extra->component) e.component = extra->component->clone();
  }
  return n;
}

// A refused name yields a dropped argument, so the element is still built, just without that
// attribute.
AttrArg attr(Str name, Str value) {
  if (!valid_attr_name(name)) {
    spdlog::warn("ui: refused attribute name '{}'", std::string_view(name));
    return AttrArg{{}, true};
  }
  // These names have makers with their own checks, so the generic route must pass through them.
  if (name == "href") return href(std::move(value));
  if (name == "src") return src(std::move(value));
  if (name == "sandbox") return sandbox(std::move(value));
  if (name == "class" || name == "style") value = shared_value(std::move(value));
  return AttrArg{Attr{std::move(name), std::move(value), AttrKind::kAttribute}};
}

AttrArg href(Str url) {
  if (!is_safe_link_url(url)) return AttrArg{{}, true};
  return AttrArg{Attr{"href", std::move(url), AttrKind::kAttribute}};
}

AttrArg src(Str url) {
  if (!is_safe_source_url(url)) return AttrArg{{}, true};
  return AttrArg{Attr{"src", std::move(url), AttrKind::kAttribute}};
}

// Accepts only a URL that starts with kFramePrefix and holds no quote, angle bracket or space;
// anything else drops the attribute.
AttrArg frame_src(Str url) {
  if (std::string_view(url).rfind(kFramePrefix, 0) != 0 ||
      std::string_view(url).find_first_of("\"'<> ") != std::string_view::npos) {
    return AttrArg{{}, true};
  }
  return AttrArg{Attr{"src", std::move(url), AttrKind::kAttribute}};
}

AttrArg srcdoc(Str doc) { return AttrArg{Attr{"srcdoc", std::move(doc), AttrKind::kAttribute}}; }

AttrArg sandbox(Str v) { return AttrArg{Attr{"sandbox", Str(without_same_origin(v)), AttrKind::kAttribute}}; }

AttrArg rows(int n) { return AttrArg{Attr{"rows", Str(std::to_string(n)), AttrKind::kAttribute}}; }

// The full name goes through attr, so the 64-character limit leaves 59 for `name`.
AttrArg data(std::string_view name, Str v) {
  std::string full = "data-";
  full += name;
  return attr(Str(full), std::move(v));
}

// False drops the attribute altogether, since a boolean attribute counts as set by its mere
// presence.
AttrArg bool_attr(Str name, bool on) {
  if (!on) return AttrArg{{}, true};
  return attr(std::move(name), "");
}

AttrArg value(Str v) { return AttrArg{Attr{"value", std::move(v), AttrKind::kStringProperty}}; }
// Unlike bool_attr, false is kept as an empty value: a first mount skips it as the DOM's default,
// and a later change from true is written as false.
AttrArg checked(bool on) { return AttrArg{Attr{"checked", on ? Str("true") : Str(), AttrKind::kBoolProperty}}; }
AttrArg selected(bool on) { return AttrArg{Attr{"selected", on ? Str("true") : Str(), AttrKind::kBoolProperty}}; }
AttrArg disabled(bool on) { return AttrArg{Attr{"disabled", on ? Str("true") : Str(), AttrKind::kBoolProperty}}; }

Element text(Str s) { return Element(detail::text_node(std::move(s))); }

Element fragment(std::vector<Element> children) {
  auto n = std::make_unique<Node>();
  n->kind = NodeKind::kFragment;
  detail::add_children(*n, std::move(children));
  // add_children wraps in a fragment of its own; unwrap that one level.
  if (n->children.size() == 1 && n->children[0]->kind == NodeKind::kFragment) {
    auto inner = std::move(n->children[0]);
    // The outer node is destroyed on return, so the pointer to it must not remain.
    inner->parent = nullptr;
    return Element(std::move(inner));
  }
  return Element(std::move(n));
}

// An empty element gets an empty fragment, because the key needs a node to sit on.
Element keyed(Str key, Element e) {
  if (e.empty()) e = fragment({});
  e.node()->set_key(std::move(key));
  return e;
}

namespace {
// Names the Material Icons font has no glyph for; the Symbols font draws them.
constexpr std::string_view kSymbolsOnly[] = {"deployed_code", "folder_managed", "emergency_home", "conversion_path"};

bool symbols_only(std::string_view name) {
  for (auto n : kSymbolsOnly)
    if (n == name) return true;
  return false;
}
}  // namespace

Element material_icon(Str name, int px, Str extra_class) {
  std::string klass = symbols_only(name.view()) ? "material-symbols-outlined" : "material-icons";
  if (!extra_class.empty()) {
    klass += ' ';
    klass += extra_class.view();
  }
  return span(cls(Str(klass)), style(Str("font-size: " + std::to_string(px) + "px")), std::move(name));
}

Element material_icon(Str name) { return material_icon(std::move(name), std::nullopt); }

// With px 20 and color red the style is "font-size: 20px; color: red"; with neither, no style
// attribute is added.
Element material_icon(Str name, std::optional<int> px, IconColor color) {
  std::string look;
  if (px) look = "font-size: " + std::to_string(*px) + "px";
  if (!color.css.empty()) {
    if (!look.empty()) look += "; ";
    look += "color: ";
    look += color.css;
  }
  Str klass = Str::literal(symbols_only(name.view()) ? "material-symbols-outlined" : "material-icons");
  if (look.empty()) return span(cls(std::move(klass)), std::move(name));
  return span(cls(std::move(klass)), style(Str(look)), std::move(name));
}

namespace detail {

std::unique_ptr<Node> new_element(Str tag, bool svg) {
  auto n = std::make_unique<Node>();
  n->kind = NodeKind::kElement;
  n->tag = std::move(tag);
  if (svg || n->tag == "svg") n->flags |= kSvgNamespace;
  return n;
}

// Keeps names unique within a node, so the diff can compare the first match by name. A repeated
// name replaces the earlier value and kind, except that classes are joined: "a" and "b" give "a
// b".
void add_attr(Node& n, AttrArg&& a) {
  if (a.drop) return;
  for (auto& existing : n.attrs) {
    if (existing.name() == a.attr.name()) {
      if (a.attr.name() == "class" && existing.kind() == AttrKind::kAttribute) {
        // Two class arguments add up, as they would in markup written by hand.
        std::string joined(existing.value());
        if (!joined.empty() && !a.attr.value().empty()) joined += ' ';
        joined += a.attr.value();
        existing.set_value(shared_value(Str(joined)));
      } else {
        existing = std::move(a.attr);
      }
      return;
    }
  }
  n.attrs.push_back(std::move(a.attr));
}

// Holds one listener per event type and the last one given wins. patch_element pairs listeners by
// type and depends on this.
void add_listener(Node& n, ListenerArg&& l) {
  auto& ls = n.ensure_extra().listeners;
  for (auto& existing : ls) {
    if (existing.type == l.listener.type) {
      existing = std::move(l.listener);
      return;
    }
  }
  ls.push_back(std::move(l.listener));
}

std::unique_ptr<Node> text_node(Str s) {
  auto n = std::make_unique<Node>();
  n->kind = NodeKind::kText;
  n->tag = std::move(s);
  return n;
}

// A first plain text is stored inline in the element, without a node. An empty child becomes an
// empty fragment, so it still takes a slot and later siblings keep their positions.
void add_child(Node& n, Element&& child) {
  auto c = child.empty() ? fragment({}).release() : child.release();
  if (c->kind == NodeKind::kText && c->key().empty() && n.kind == NodeKind::kElement && n.children.empty() &&
      !n.children.has_text() && NodeList::fits_inline(c->tag.size())) {
    n.children.set_text(std::move(c->tag));
    return;
  }
  if (n.children.has_text()) {
    // A second child: the inline text becomes a text node before it.
    auto t = text_node(n.children.take_text());
    t->parent = &n;
    n.children.push_back(std::move(t));
  }
  c->parent = &n;
  if (c->kind == NodeKind::kElement && (n.flags & kSvgNamespace)) {
    // Everything under an <svg> is in the SVG namespace.
    struct Mark {
      static void run(Node& x) {
        if (x.kind == NodeKind::kElement) x.flags |= kSvgNamespace;
        for (auto& ch : x.children) run(*ch);
      }
    };
    Mark::run(*c);
  }
  n.children.push_back(std::move(c));
}

// Skips creating a node when the text can go inline; otherwise it follows the same path as any
// child.
void add_text(Node& n, Str s) {
  if (n.kind == NodeKind::kElement && n.children.empty() && !n.children.has_text() && NodeList::fits_inline(s.size())) {
    n.children.set_text(std::move(s));
    return;
  }
  add_child(n, Element(text_node(std::move(s))));
}

void add_children(Node& n, std::vector<Element>&& children) {
  // A list takes one slot in its parent, so the siblings around it keep their
  // places when the list grows or shrinks.
  auto list = std::make_unique<Node>();
  list->kind = NodeKind::kFragment;
  list->children.reserve(children.size());
  for (auto& c : children) {
    auto node = c.empty() ? fragment({}).release() : c.release();
    node->parent = list.get();
    list->children.push_back(std::move(node));
  }
  add_child(n, Element(std::move(list)));
}

// Html and opaque text exclude each other, so each setter clears the other's flag and the last
// call decides.
void set_inner_html(Node& n, InnerHtmlArg&& h) {
  n.flags |= kInnerHtml;
  n.flags &= static_cast<uint8_t>(~kOpaque);
  n.ensure_extra().content = h.html.html();
}

void set_opaque(Node& n, OpaqueTextArg&& t) {
  n.flags |= kOpaque;
  n.flags &= static_cast<uint8_t>(~kInnerHtml);
  n.ensure_extra().content = std::move(t.text);
}

// Must run after all arguments are added, since it looks at the finished attributes and flags. A
// refused tag gives an empty fragment, and the node is discarded with its children.
Element finish(std::unique_ptr<Node> n) {
  for (std::string_view refused : kRefusedTags) {
    if (n->tag.size() == refused.size() && starts_with_ignore_case(n->tag, refused)) {
      spdlog::warn("ui: refused element <{}>", std::string_view(refused));
      return fragment({});
    }
  }
  if (n->flags & (kInnerHtml | kOpaque)) {
    n->children.clear();  // content set wholesale; children (and text) would fight it
  }
  // An empty sandbox value turns on every restriction. It is added only when the frame has a
  // source and no sandbox attribute was given.
  if (n->tag == "iframe" && (n->find_attr("srcdoc") || n->find_attr("src")) && !n->find_attr("sandbox")) {
    // A document written into the app must never run with the app's origin.
    n->attrs.push_back(Attr{"sandbox", "", AttrKind::kAttribute});
  }
  return Element(std::move(n));
}

// The node has no scope yet; mount_component creates it.
Element component_node(std::unique_ptr<ComponentBox> box) {
  auto n = std::make_unique<Node>();
  n->kind = NodeKind::kComponent;
  n->ensure_extra().component = std::move(box);
  return Element(std::move(n));
}

}  // namespace detail
}  // namespace kestrune::ui
