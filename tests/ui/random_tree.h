// Random element trees and random edits of them, for the diff property tests
// (against the C++ model of the page and against the real page applier).
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <random>
#include <string>
#include <vector>

namespace kestrune::ui::testing {

struct TreeDesc {
  enum Kind { kElement, kText, kList, kComponent, kEmpty } kind = kElement;
  std::string tag = "div";
  std::string key;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::string value;  // a "value" property on inputs
  std::vector<TreeDesc> children;
  bool operator==(const TreeDesc&) const = default;
};

Element build(const TreeDesc& d);

// One <p> in each shape an element's text can take: its only child (kept
// inline), beside other children, gone, replaced by markup or opaque text,
// two texts, a keyed text. Steps 0 .. kTextShapes - 1.
inline constexpr int kTextShapes = 13;
Element text_shape(int step);

// A root that renders div(text_shape(step), span("after")) from a signal
// (published through `out` when given) that starts at `initial`.
struct ShapeProps {
  Signal<int>* out;
  int initial;
  bool operator==(const ShapeProps&) const = default;
};
Element ShapeRoot(const ShapeProps& p);
TreeDesc random_tree(std::mt19937& rng, int depth = 3);
TreeDesc mutate(const TreeDesc& d, std::mt19937& rng);

}  // namespace kestrune::ui::testing
