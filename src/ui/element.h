// The element tree that components return, and the small DSL that builds it:
//
//   div(cls("flex gap-2"), test_id("row"), on_click([=] { selected.set(id); }),
//       span(cls("font-bold"), title_text), std::move(items))
//
// Text and attribute values travel to the page as data and are applied with
// setAttribute/textContent, so they are escaped by construction. The only way
// to insert markup is inner_html(SanitizedHtml). Attribute names that would run
// script (on*), URLs outside http(s) and app-internal paths, and elements that
// would load or run code (script, object, embed, base, meta, link) are refused
// here, whatever the caller passes.
#pragma once

#include "ui/compact_vec.h"
#include "ui/event.h"
#include "ui/sanitized_html.h"
#include "ui/str.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrune::ui {

class Element;
class Scope;

enum class NodeKind : uint8_t { kElement, kText, kComponent, kFragment };

enum class AttrKind : uint8_t {
  kAttribute,
  kStringProperty,  // value
  kBoolProperty,    // checked, selected, disabled
};

// One attribute or DOM property of an element, in 24 bytes: its name and
// value are each kept as the Str they were made from, a literal or shared
// text by pointer, anything else as an owned copy.
class Attr {
 public:
  Attr() = default;
  Attr(Str name, Str value, AttrKind kind = AttrKind::kAttribute);
  Attr(const Attr& o);
  Attr(Attr&& o) noexcept;
  Attr& operator=(Attr o) noexcept;
  ~Attr();

  std::string_view name() const { return {name_, name_size_}; }
  std::string_view value() const { return {value_, value_size_}; }
  AttrKind kind() const { return kind_; }
  void set_value(Str v);
  void swap(Attr& o) noexcept;

  friend bool operator==(const Attr& a, const Attr& b) {
    return a.kind_ == b.kind_ && a.name() == b.name() && a.value() == b.value();
  }

 private:
  static constexpr uint8_t kNameOwned = 1;
  static constexpr uint8_t kValueOwned = 2;
  const char* name_ = "";
  const char* value_ = "";
  uint32_t value_size_ = 0;
  uint16_t name_size_ = 0;
  AttrKind kind_ = AttrKind::kAttribute;
  uint8_t owned_ = 0;
};

enum ListenerFlags : uint8_t {
  kPreventDefault = 1,
  kStopPropagation = 2,
  kPreventDefaultEnterWithoutShift = 4,  // the composer's Enter-to-send
};

struct Listener {
  EventType type = EventType::kClick;
  uint8_t flags = 0;
  std::function<void(Event&)> fn;  // may be empty: flags only
};

// Type-erased component call: the function, its props and their comparison.
struct ComponentBox {
  virtual ~ComponentBox() = default;
  virtual const void* identity() const = 0;
  // Only called for boxes of the same identity (and so the same props type).
  virtual bool same_props(const ComponentBox& other) const = 0;
  virtual Element render() const = 0;
  virtual std::unique_ptr<ComponentBox> clone() const = 0;
};

enum NodeFlags : uint8_t {
  kSvgNamespace = 1,
  kOpaque = 2,     // children belong to a page script; content is replaced as text
  kInnerHtml = 4,  // content is a SanitizedHtml
};

struct Node;

// The children of a node, in 16 bytes. A single child needs no array of its
// own. An element whose only child is a plain text keeps that text inline
// (with the text node's DOM id) instead of a child node: span("label") is one
// node, not two. An inline text is not a child: size() is 0 and iteration
// sees nothing.
class NodeList {
 public:
  NodeList() noexcept : heap_(nullptr) {}
  explicit NodeList(std::unique_ptr<Node> only);
  NodeList(NodeList&& o) noexcept;
  NodeList& operator=(NodeList&& o) noexcept;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList();

  std::unique_ptr<Node>* begin() { return items(); }
  std::unique_ptr<Node>* end() { return items() + size(); }
  const std::unique_ptr<Node>* begin() const { return items(); }
  const std::unique_ptr<Node>* end() const { return items() + size(); }
  std::size_t size() const { return has_text() ? 0 : size_; }
  bool empty() const { return size() == 0; }
  std::unique_ptr<Node>& operator[](std::size_t i) { return items()[i]; }
  const std::unique_ptr<Node>& operator[](std::size_t i) const { return items()[i]; }
  std::unique_ptr<Node>& back() { return items()[size_ - 1]; }

  // These three drop an inline text first.
  void push_back(std::unique_ptr<Node> n);
  void reserve(std::size_t n);
  // n empty entries (the list must be empty).
  void resize(std::size_t n);
  // Drops the children and the inline text.
  void clear();

  bool has_text() const { return (size_ & kTextMode) != 0; }
  std::string_view text() const {
    return has_text() ? std::string_view(text_, size_ & kTextSizeMask) : std::string_view();
  }
  uint32_t text_id() const { return has_text() ? cap_ : 0; }
  void set_text_id(uint32_t id) { cap_ = id; }
  // Keeps `text` inline in place of whatever the list held. Only texts that
  // fit_inline (under 1 GiB) can be kept so.
  void set_text(Str text, uint32_t id = 0);
  static bool fits_inline(std::size_t text_size) { return text_size <= kTextSizeMask; }
  // The inline text, leaving the list empty.
  Str take_text();
  // A copy of the inline text (literals stay shared).
  Str copy_text() const;

 private:
  static constexpr uint32_t kTextMode = 0x80000000u;
  static constexpr uint32_t kTextOwned = 0x40000000u;
  static constexpr uint32_t kTextSizeMask = 0x3fffffffu;
  std::unique_ptr<Node>* items() { return has_text() ? nullptr : cap_ == 1 ? &one_ : heap_; }
  const std::unique_ptr<Node>* items() const { return has_text() ? nullptr : cap_ == 1 ? &one_ : heap_; }
  void release_storage();
  void grow_to(std::size_t n);

  union {
    std::unique_ptr<Node>* heap_;  // cap_ >= 2 (or nullptr when cap_ == 0)
    std::unique_ptr<Node> one_;    // cap_ == 1
    const char* text_;             // has_text()
  };
  uint32_t size_ = 0;  // children; or kTextMode | owned | text size
  uint32_t cap_ = 0;   // capacity; or the inline text's DOM id
};

struct NodeExtra {
  Str key;  // list key (kept here: most nodes have none)
  CompactVec<Listener> listeners;
  Str content;  // opaque text or sanitized markup
  std::unique_ptr<ComponentBox> component;
  std::shared_ptr<Scope> scope;  // the mounted instance of a component node
};

// One node of a rendered tree. Components and fragments have no DOM node of
// their own; their children stand in their place in the parent element.
struct Node {
  NodeKind kind = NodeKind::kElement;
  uint8_t flags = 0;
  uint32_t id = 0;  // DOM node id once mounted
  Node* parent = nullptr;
  Str tag;  // element tag, or the text of a text node
  CompactVec<Attr> attrs;
  NodeList children;
  std::unique_ptr<NodeExtra> extra;

  NodeExtra& ensure_extra() {
    if (!extra) extra = std::make_unique<NodeExtra>();
    return *extra;
  }
  const Str& key() const {
    static const Str kNone;
    return extra ? extra->key : kNone;
  }
  void set_key(Str k) {
    if (k.empty() && !extra) return;
    ensure_extra().key = std::move(k);
  }
  const Attr* find_attr(std::string_view name) const;
  bool has_listener(EventType type) const;
  std::unique_ptr<Node> clone() const;
};

// A rendered subtree (move-only). An empty Element renders nothing.
class Element {
 public:
  Element() = default;
  explicit Element(std::unique_ptr<Node> node) : node_(std::move(node)) {}
  Element(Element&&) noexcept = default;
  Element& operator=(Element&&) noexcept = default;

  bool empty() const { return node_ == nullptr; }
  Node* node() const { return node_.get(); }
  std::unique_ptr<Node> release() { return std::move(node_); }
  Element clone() const { return node_ ? Element(node_->clone()) : Element(); }

 private:
  std::unique_ptr<Node> node_;
};

// ---- arguments of the DSL ----------------------------------------------------

struct AttrArg {
  Attr attr;
  bool drop = false;  // refused value (unsafe URL, false boolean attribute)
};
struct KeyArg {
  Str key;
};
struct InnerHtmlArg {
  SanitizedHtml html;
};
struct OpaqueTextArg {
  std::string text;
};

class ListenerArg {
 public:
  ListenerArg(EventType type, std::function<void(Event&)> fn) {
    listener.type = type;
    listener.fn = std::move(fn);
  }
  ListenerArg&& prevent_default() && {
    listener.flags |= kPreventDefault;
    return std::move(*this);
  }
  ListenerArg&& stop_propagation() && {
    listener.flags |= kStopPropagation;
    return std::move(*this);
  }
  ListenerArg&& prevent_default_enter_without_shift() && {
    listener.flags |= kPreventDefaultEnterWithoutShift;
    return std::move(*this);
  }
  Listener listener;
};

template <class F>
std::function<void(Event&)> adapt_handler(F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_invocable_v<Fn&, Event&>) {
    return std::function<void(Event&)>(std::forward<F>(f));
  } else {
    static_assert(std::is_invocable_v<Fn&>, "a handler takes (Event&) or nothing");
    return [g = Fn(std::forward<F>(f))](Event&) mutable { g(); };
  }
}

template <class F>
ListenerArg on(EventType type, F&& f) {
  return ListenerArg(type, adapt_handler(std::forward<F>(f)));
}
// Declares flags without a host handler (e.g. a modal box that only stops clicks).
inline ListenerArg listen(EventType type) { return ListenerArg(type, nullptr); }

template <class F>
ListenerArg on_click(F&& f) {
  return on(EventType::kClick, std::forward<F>(f));
}
template <class F>
ListenerArg on_mousedown(F&& f) {
  return on(EventType::kMouseDown, std::forward<F>(f));
}
template <class F>
ListenerArg on_input(F&& f) {
  return on(EventType::kInput, std::forward<F>(f));
}
template <class F>
ListenerArg on_change(F&& f) {
  return on(EventType::kChange, std::forward<F>(f));
}
template <class F>
ListenerArg on_keydown(F&& f) {
  return on(EventType::kKeyDown, std::forward<F>(f));
}
template <class F>
ListenerArg on_submit(F&& f) {
  return on(EventType::kSubmit, std::forward<F>(f));
}
template <class F>
ListenerArg on_dragover(F&& f) {
  return on(EventType::kDragOver, std::forward<F>(f));
}
template <class F>
ListenerArg on_dragleave(F&& f) {
  return on(EventType::kDragLeave, std::forward<F>(f));
}
template <class F>
ListenerArg on_drop(F&& f) {
  return on(EventType::kDrop, std::forward<F>(f));
}
template <class F>
ListenerArg on_scroll(F&& f) {
  return on(EventType::kScroll, std::forward<F>(f));
}
template <class F>
ListenerArg on_mouseenter(F&& f) {
  return on(EventType::kMouseEnter, std::forward<F>(f));
}
template <class F>
ListenerArg on_mouseleave(F&& f) {
  return on(EventType::kMouseLeave, std::forward<F>(f));
}

// Attributes. Values are plain text; the page never parses them as markup.
AttrArg attr(Str name, Str value);
inline AttrArg cls(Str v) { return attr("class", std::move(v)); }
inline AttrArg style(Str v) { return attr("style", std::move(v)); }
inline AttrArg id_attr(Str v) { return attr("id", std::move(v)); }
inline AttrArg title(Str v) { return attr("title", std::move(v)); }
inline AttrArg alt(Str v) { return attr("alt", std::move(v)); }
inline AttrArg type(Str v) { return attr("type", std::move(v)); }
inline AttrArg target(Str v) { return attr("target", std::move(v)); }
inline AttrArg rel(Str v) { return attr("rel", std::move(v)); }
inline AttrArg placeholder(Str v) { return attr("placeholder", std::move(v)); }
inline AttrArg test_id(Str v) { return attr("data-testid", std::move(v)); }
AttrArg href(Str url);       // http(s), "/..." and "#..." only; anything else is dropped
AttrArg src(Str url);        // http(s), data:image/..., blob: and app paths only
AttrArg srcdoc(Str doc);     // only meaningful on iframe, which is then always sandboxed
AttrArg sandbox(Str v);      // "allow-same-origin" is removed
AttrArg frame_src(Str url);  // an iframe's "app-frame://" address only; the iframe is then always sandboxed
AttrArg rows(int n);
AttrArg data(std::string_view name, Str v);  // data-<name>
AttrArg bool_attr(Str name, bool on);        // multiple, readonly, ...
// DOM properties, written after the element's children (a select's value
// after its options). value/checked are controlled: see the runtime.
AttrArg value(Str v);
AttrArg checked(bool on);
AttrArg selected(bool on);
AttrArg disabled(bool on);

inline KeyArg key(Str k) { return KeyArg{std::move(k)}; }
inline InnerHtmlArg inner_html(SanitizedHtml html) { return InnerHtmlArg{std::move(html)}; }
// Declares the element opaque: a page script owns its children (highlighted
// code); the runtime only ever replaces its whole text.
inline OpaqueTextArg opaque_text(std::string text) { return OpaqueTextArg{std::move(text)}; }

Element text(Str s);
Element fragment(std::vector<Element> children);
// Sets the key of an element or component used in a list.
Element keyed(Str key, Element e);

// ---- building ------------------------------------------------------------------

namespace detail {
std::unique_ptr<Node> new_element(Str tag, bool svg);
void add_attr(Node& n, AttrArg&& a);
void add_listener(Node& n, ListenerArg&& l);
void add_child(Node& n, Element&& child);
// A text child; an element's only text is kept inline.
void add_text(Node& n, Str s);
std::unique_ptr<Node> text_node(Str s);
void add_children(Node& n, std::vector<Element>&& children);
void set_inner_html(Node& n, InnerHtmlArg&& h);
void set_opaque(Node& n, OpaqueTextArg&& t);
Element finish(std::unique_ptr<Node> n);

inline void apply(Node& n, AttrArg&& a) { add_attr(n, std::move(a)); }
inline void apply(Node& n, ListenerArg&& l) { add_listener(n, std::move(l)); }
inline void apply(Node& n, KeyArg&& k) { n.set_key(std::move(k.key)); }
inline void apply(Node& n, InnerHtmlArg&& h) { set_inner_html(n, std::move(h)); }
inline void apply(Node& n, OpaqueTextArg&& t) { set_opaque(n, std::move(t)); }
inline void apply(Node& n, Element&& e) { add_child(n, std::move(e)); }
inline void apply(Node& n, std::vector<Element>&& es) { add_children(n, std::move(es)); }
inline void apply(Node& n, std::optional<Element>&& e) { add_child(n, e ? std::move(*e) : fragment({})); }
template <std::size_t N>
void apply(Node& n, const char (&lit)[N]) {
  add_text(n, Str(lit));
}
template <class T, std::enable_if_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, int> = 0>
void apply(Node& n, T s) {
  add_text(n, Str(s));
}
inline void apply(Node& n, const std::string& s) { add_text(n, Str(s)); }
inline void apply(Node& n, std::string_view s) { add_text(n, Str(s)); }
inline void apply(Node& n, Str&& s) { add_text(n, std::move(s)); }
}  // namespace detail

template <class... A>
Element el(Str tag, A&&... args) {
  auto n = detail::new_element(std::move(tag), false);
  (detail::apply(*n, std::forward<A>(args)), ...);
  return detail::finish(std::move(n));
}
template <class... A>
Element svg_el(Str tag, A&&... args) {
  auto n = detail::new_element(std::move(tag), true);
  (detail::apply(*n, std::forward<A>(args)), ...);
  return detail::finish(std::move(n));
}

#define KESTRUNE_UI_TAG(fn, tagname)              \
  template <class... A>                           \
  Element fn(A&&... args) {                       \
    return el(tagname, std::forward<A>(args)...); \
  }
KESTRUNE_UI_TAG(div, "div")
KESTRUNE_UI_TAG(span, "span")
KESTRUNE_UI_TAG(p, "p")
KESTRUNE_UI_TAG(a, "a")
KESTRUNE_UI_TAG(button, "button")
KESTRUNE_UI_TAG(input, "input")
KESTRUNE_UI_TAG(textarea, "textarea")
KESTRUNE_UI_TAG(select, "select")
KESTRUNE_UI_TAG(option, "option")
KESTRUNE_UI_TAG(label, "label")
KESTRUNE_UI_TAG(form, "form")
KESTRUNE_UI_TAG(img, "img")
KESTRUNE_UI_TAG(iframe, "iframe")
KESTRUNE_UI_TAG(pre, "pre")
KESTRUNE_UI_TAG(code, "code")
KESTRUNE_UI_TAG(ul, "ul")
KESTRUNE_UI_TAG(ol, "ol")
KESTRUNE_UI_TAG(li, "li")
KESTRUNE_UI_TAG(h1, "h1")
KESTRUNE_UI_TAG(h2, "h2")
KESTRUNE_UI_TAG(h3, "h3")
KESTRUNE_UI_TAG(h4, "h4")
KESTRUNE_UI_TAG(header, "header")
KESTRUNE_UI_TAG(footer, "footer")
KESTRUNE_UI_TAG(nav, "nav")
KESTRUNE_UI_TAG(section, "section")
KESTRUNE_UI_TAG(aside, "aside")
KESTRUNE_UI_TAG(main_el, "main")
KESTRUNE_UI_TAG(strong, "strong")
KESTRUNE_UI_TAG(em, "em")
KESTRUNE_UI_TAG(table, "table")
KESTRUNE_UI_TAG(thead, "thead")
KESTRUNE_UI_TAG(tbody, "tbody")
KESTRUNE_UI_TAG(tr, "tr")
KESTRUNE_UI_TAG(th, "th")
KESTRUNE_UI_TAG(td, "td")
KESTRUNE_UI_TAG(br, "br")
KESTRUNE_UI_TAG(hr, "hr")
#undef KESTRUNE_UI_TAG

// A Material Icons glyph: <span class="material-icons {extra}" style="font-size: {px}px">name</span>.
// The few names the Icons font lacks ("deployed_code", "folder_managed",
// "emergency_home", "conversion_path") take the class "material-symbols-outlined"
// instead.
Element material_icon(Str name, int px, Str extra_class = {});
// The same as the screens name icons: without a size the glyph takes the
// surrounding font size, without a colour the text colour (`color` is a CSS
// colour or a theme variable such as "var(--color-brand-blue)").
struct IconColor {
  std::string_view css;
};
Element material_icon(Str name);
Element material_icon(Str name, std::optional<int> px, IconColor color = {});

// ---- components ----------------------------------------------------------------

template <class P>
concept EqualityComparableProps = requires(const P& a, const P& b) {
  { a == b } -> std::convertible_to<bool>;
};

// Children passed as a prop. Copies clone the tree; two are never equal, so a
// component holding children renders again with its parent.
class Children {
 public:
  Children() = default;
  explicit Children(Element e) : e_(std::move(e)) {}
  Children(const Children& o) : e_(o.e_.clone()) {}
  Children(Children&&) noexcept = default;
  Children& operator=(const Children& o) {
    if (this != &o) e_ = o.e_.clone();
    return *this;
  }
  Children& operator=(Children&&) noexcept = default;
  Element clone() const { return e_.clone(); }
  bool empty() const { return e_.empty(); }
  friend bool operator==(const Children&, const Children&) { return false; }

 private:
  Element e_;
};

namespace detail {
template <class P>
struct PropsComponent final : ComponentBox {
  using Fn = Element (*)(const P&);
  PropsComponent(Fn f, P p) : fn(f), props(std::move(p)) {}
  const void* identity() const override { return reinterpret_cast<const void*>(fn); }
  bool same_props(const ComponentBox& other) const override {
    if constexpr (EqualityComparableProps<P>) {
      return props == static_cast<const PropsComponent&>(other).props;
    } else {
      return false;  // props that cannot be compared always render again
    }
  }
  Element render() const override { return fn(props); }
  std::unique_ptr<ComponentBox> clone() const override {
    if constexpr (std::is_copy_constructible_v<P>) {
      return std::make_unique<PropsComponent>(fn, props);
    } else {
      return std::make_unique<PropsComponent>(fn, props.clone());
    }
  }
  Fn fn;
  P props;
};
struct PlainComponent final : ComponentBox {
  using Fn = Element (*)();
  explicit PlainComponent(Fn f) : fn(f) {}
  const void* identity() const override { return reinterpret_cast<const void*>(fn); }
  bool same_props(const ComponentBox&) const override { return true; }
  Element render() const override { return fn(); }
  std::unique_ptr<ComponentBox> clone() const override { return std::make_unique<PlainComponent>(fn); }
  Fn fn;
};
Element component_node(std::unique_ptr<ComponentBox> box);
}  // namespace detail

// A component call. The instance (its hooks and tasks) lives as long as the
// call stays at the same place (or key) with the same function. It renders
// again when its props differ from the previous call's, or a signal it read
// was written. Props must compare: a props type without operator== would
// render again on every parent render, so it does not compile.
template <class P>
Element component(Element (*fn)(const P&), P props) {
  static_assert(EqualityComparableProps<P>,
                "component props need operator== (add `bool operator==(const Props&) const = default;`; "
                "hold children as ui::Children)");
  return detail::component_node(std::make_unique<detail::PropsComponent<P>>(fn, std::move(props)));
}
inline Element component(Element (*fn)()) {
  return detail::component_node(std::make_unique<detail::PlainComponent>(fn));
}

}  // namespace kestrune::ui
