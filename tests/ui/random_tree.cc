/*
 * Grows random descriptions of element trees, edits copies of them at random and turns a
 * description into elements. random_tree recurses through random_children and random_node, mutate
 * edits one node or passes on to its children, and build converts the result; a component node
 * carries its description as props and builds its children when it renders. The random choices all
 * draw from the caller's generator in sequence, so adding or moving one draw changes what a given
 * seed produces from there on. The fixed paragraph shapes use no randomness and are stepped
 * through by a signal.
 */
#include "ui/random_tree.h"

#include "ui/hooks.h"
#include "ui/sanitize.h"

#include <algorithm>

namespace kestrune::ui::testing {
namespace {

struct WrapProps {
  TreeDesc desc;
  bool operator==(const WrapProps&) const = default;
};

// A component that renders its children as a fragment: zero, one or several
// DOM roots standing in its place.
Element Wrap(const WrapProps& p) {
  std::vector<Element> kids;
  for (const auto& c : p.desc.children) kids.push_back(build(c));
  return fragment(std::move(kids));
}

// Returns 0 to n - 1. n must be at least 1, as a range of 0 to -1 is undefined, which is why
// callers test for an empty list first.
int pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// The calls to pick write the lengths of these three tables out as 5, 5 and 6, so a change to a
// table needs the same change there.
const char* kTags[] = {"div", "span", "p", "li", "section"};
const char* kClasses[] = {"a", "b", "c d", "flex gap-2", "x"};
const char* kTexts[] = {"one",
                        "two",
                        "<b>three</b>",
                        ("f\xc3\xbc"
                         "nf"),
                        "",
                        "x & y"};

std::string fresh_key(std::mt19937& rng) { return "k" + std::to_string(pick(rng, 1000000)); }

TreeDesc random_leaf(std::mt19937& rng) {
  TreeDesc t;
  if (pick(rng, 3) == 0) {
    t.kind = TreeDesc::kText;
    t.text = kTexts[pick(rng, 6)];
    return t;
  }
  t.tag = kTags[pick(rng, 5)];
  if (pick(rng, 2)) t.attrs.push_back({"class", kClasses[pick(rng, 5)]});
  if (pick(rng, 4) == 0) t.attrs.push_back({"title", kTexts[pick(rng, 6)]});
  if (pick(rng, 5) == 0) {
    t.tag = "input";
    t.value = kTexts[pick(rng, 6)];
  } else {
    TreeDesc txt;
    txt.kind = TreeDesc::kText;
    txt.text = kTexts[pick(rng, 6)];
    t.children.push_back(txt);
  }
  return t;
}

TreeDesc random_node(std::mt19937& rng, int depth);

std::vector<TreeDesc> random_children(std::mt19937& rng, int depth, bool keyed) {
  std::vector<TreeDesc> kids;
  int n = pick(rng, 6);
  for (int i = 0; i < n; ++i) {
    TreeDesc c = random_node(rng, depth - 1);
    if (keyed) c.key = fresh_key(rng);
    // build drops the key of a text, so a keyed list swaps a text for a fresh leaf made into an
    // element. If that leaf is a text too, it keeps the default tag div and its text is ignored,
    // giving an empty div.
    if (c.kind == TreeDesc::kText && keyed) c = random_leaf(rng), c.kind = TreeDesc::kElement, c.key = fresh_key(rng);
    kids.push_back(std::move(c));
  }
  return kids;
}

TreeDesc random_node(std::mt19937& rng, int depth) {
  if (depth <= 0) return random_leaf(rng);
  // Of the ten draws, 0 gives an empty node, 1 and 2 a list, 3 a component, 4 and 5 a leaf, and 6
  // to 9 an element with children.
  int r = pick(rng, 10);
  TreeDesc t;
  if (r == 0) {
    t.kind = TreeDesc::kEmpty;
    return t;
  }
  if (r <= 2) {
    t.kind = TreeDesc::kList;
    t.children = random_children(rng, depth, pick(rng, 3) != 0);
    return t;
  }
  if (r == 3) {
    t.kind = TreeDesc::kComponent;
    t.children = random_children(rng, depth, pick(rng, 2));
    return t;
  }
  if (r <= 5) return random_leaf(rng);
  t.tag = kTags[pick(rng, 5)];
  if (pick(rng, 2)) t.attrs.push_back({"class", kClasses[pick(rng, 5)]});
  t.children = random_children(rng, depth, false);
  return t;
}

void mutate_list(std::vector<TreeDesc>& kids, std::mt19937& rng, int depth) {
  // One key is enough to treat the list as keyed, and inserted nodes then get keys too.
  bool keyed = std::any_of(kids.begin(), kids.end(), [](const TreeDesc& k) { return !k.key.empty(); });
  int edits = 1 + pick(rng, 3);
  for (int e = 0; e < edits; ++e) {
    switch (pick(rng, 5)) {
      case 0:
        std::shuffle(kids.begin(), kids.end(), rng);
        break;
      case 1: {
        TreeDesc c = random_leaf(rng);
        if (keyed) {
          c.kind = TreeDesc::kElement;
          c.key = fresh_key(rng);
          if (c.tag.empty()) c.tag = "div";
        }
        // The extra 1 allows a position past the last child: with three children pick gives 0 to
        // 3. It also makes insertion into an empty list valid.
        kids.insert(kids.begin() + pick(rng, static_cast<int>(kids.size()) + 1), c);
        break;
      }
      case 2:
        if (!kids.empty()) kids.erase(kids.begin() + pick(rng, static_cast<int>(kids.size())));
        break;
      case 3:
        if (kids.size() >= 2) {
          int a = pick(rng, static_cast<int>(kids.size()));
          int b = pick(rng, static_cast<int>(kids.size()));
          std::swap(kids[a], kids[b]);
        }
        break;
      default:
        if (!kids.empty()) {
          auto& k = kids[pick(rng, static_cast<int>(kids.size()))];
          // The child keeps its key through the edit, so an edited child still matches its former
          // self in a keyed list.
          std::string key = k.key;
          k = mutate(k, rng);
          k.key = key;
        }
    }
  }
  (void)depth;
}

}  // namespace

Element build(const TreeDesc& d) {
  switch (d.kind) {
    case TreeDesc::kText:
      return text(Str(d.text));
    case TreeDesc::kEmpty:
      return keyed(Str(d.key), fragment({}));
    case TreeDesc::kList: {
      std::vector<Element> kids;
      for (const auto& c : d.children) kids.push_back(build(c));
      return keyed(Str(d.key), fragment(std::move(kids)));
    }
    case TreeDesc::kComponent:
      return keyed(Str(d.key), component(Wrap, WrapProps{d}));
    case TreeDesc::kElement:
      break;
  }
  Element e = el(Str(d.tag));
  Node& n = *e.node();
  for (const auto& [k, v] : d.attrs) detail::add_attr(n, attr(Str(k), Str(v)));
  if (d.tag == "input") detail::add_attr(n, value(Str(d.value)));
  for (const auto& c : d.children) detail::add_child(n, build(c));
  n.set_key(Str(d.key));
  return e;
}

Element text_shape(int step) {
  switch (step) {
    case 0:
      return p(cls("x"), "a");
    case 1:
      return p(cls("x"), "a", strong("b"));  // the text, then an element after it
    case 2:
      return p(cls("x"), strong("b"));
    case 3:
      return p(cls("x"), "c");
    case 4:
      return p(cls("x"));
    case 5:
      return p(cls("x"), "d");
    case 6:
      return p(cls("x"), inner_html(sanitize_html("<em>e</em>")));
    case 7:
      return p(cls("x"), "f");
    case 8:
      return p(cls("x"), opaque_text("g"));
    case 9:
      return p(cls("x"), "h", "i");
    case 10:
      return p(cls("x"), std::vector<Element>{});  // an empty list
    case 11:
      return p(cls("x"), keyed("k", text("j")));
    default:
      return p(cls("x"), "l");
  }
}

// The step is read during render, so a write to the published signal renders the next shape. The
// span after the paragraph shows whether a changed shape disturbs its sibling.
Element ShapeRoot(const ShapeProps& p) {
  auto step = use_signal<int>(p.initial);
  if (p.out) *p.out = step;
  return div(text_shape(step()), span("after"));
}

TreeDesc random_tree(std::mt19937& rng, int depth) {
  TreeDesc root;
  root.tag = "main";
  root.children = random_children(rng, depth, pick(rng, 2));
  return root;
}

TreeDesc mutate(const TreeDesc& d, std::mt19937& rng) {
  TreeDesc t = d;
  switch (t.kind) {
    case TreeDesc::kText:
      t.text = kTexts[pick(rng, 6)];
      return t;
    case TreeDesc::kEmpty:
      if (pick(rng, 2)) {
        std::string key = t.key;
        t = random_leaf(rng);
        t.key = key;
        // A keyed replacement must be an element, because build gives a text no key.
        if (!key.empty()) t.kind = TreeDesc::kElement;
      }
      return t;
    default:
      break;
  }
  // For an element, 0 rewrites the attributes, 1 changes the tag if it has no key, 2 empties the
  // node and 3 to 5 edit the children. Lists and components edit their children on 0 and 1 as
  // well, as does a keyed element on 1.
  int r = pick(rng, 6);
  if (t.tag == "input" && t.kind == TreeDesc::kElement && r >= 1) r = 0;  // inputs hold no children
  if (r == 0 && t.kind == TreeDesc::kElement) {
    t.attrs.clear();
    if (pick(rng, 2)) t.attrs.push_back({"class", kClasses[pick(rng, 5)]});
    if (pick(rng, 2)) t.attrs.push_back({"data-x", kTexts[pick(rng, 6)]});
    if (t.tag == "input") t.value = kTexts[pick(rng, 6)];
  } else if (r == 1 && t.kind == TreeDesc::kElement && t.key.empty()) {
    t.tag = kTags[pick(rng, 5)];  // never "input": keeps inputs childless
  } else if (r == 2) {
    t.kind = TreeDesc::kEmpty;
    t.children.clear();
  } else {
    mutate_list(t.children, rng, 2);
  }
  return t;
}

}  // namespace kestrune::ui::testing
