// The diff and the patch encoding: applied to a model of the page, an edit of
// any tree gives the same DOM as a fresh render of the edited tree.
#include "ui/fake_dom.h"
#include "ui/hooks.h"
#include "ui/random_tree.h"
#include "ui/sanitize.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace kestrune::ui {
namespace {

using testing::FakeDom;
using testing::TreeDesc;

struct TreeProps {
  Signal<TreeDesc>* out;
  TreeDesc initial;
  bool operator==(const TreeProps&) const = default;
};

Element TreeRoot(const TreeProps& p) {
  auto tree = use_signal<TreeDesc>(p.initial);
  *p.out = tree;
  return testing::build(tree());
}

std::string apply_all(FakeDom& dom, const std::vector<std::string>& batches, std::size_t from = 0) {
  for (std::size_t i = from; i < batches.size(); ++i) {
    if (!dom.apply(batches[i])) return dom.error();
  }
  return "";
}

std::string fresh_render(const TreeDesc& d) {
  TestHost host;
  Signal<TreeDesc> sig;
  host.mount(component(TreeRoot, TreeProps{&sig, d}));
  FakeDom dom;
  std::string err = apply_all(dom, host.batches());
  return err.empty() ? dom.html() : "error: " + err;
}

TEST(Diff, RandomEditsPatchToTheDomOfAFreshRender) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    TreeDesc a = testing::random_tree(rng);
    TestHost host;
    Signal<TreeDesc> sig;
    host.mount(component(TreeRoot, TreeProps{&sig, a}));
    FakeDom dom;
    ASSERT_EQ(apply_all(dom, host.batches()), "") << "round " << round;
    ASSERT_EQ(dom.html(), fresh_render(a));
    TreeDesc cur = a;
    for (int step = 0; step < 4; ++step) {
      TreeDesc b = testing::mutate(cur, rng);
      std::size_t seen = host.batches().size();
      sig.set(b);
      host.run_until_idle();
      ASSERT_EQ(apply_all(dom, host.batches(), seen), "") << "round " << round << " step " << step;
      ASSERT_EQ(dom.html(), fresh_render(b)) << "round " << round << " step " << step;
      cur = b;
    }
    // Nothing leaks on the page side: only nodes of the current tree remain.
    std::size_t before_unmount = host.batches().size();
    host.unmount();
    ASSERT_EQ(apply_all(dom, host.batches(), before_unmount), "") << "round " << round << "\n" << host.batches().back();
    EXPECT_EQ(dom.html(), "");
  }
}

struct ListProps {
  Signal<std::vector<int>>* out;
  bool operator==(const ListProps&) const = default;
};
Element Rows(const ListProps& p) {
  auto ids = use_signal<std::vector<int>>(std::vector<int>{1, 2, 3, 4, 5});
  *p.out = ids;
  std::vector<Element> rows;
  for (int id : ids()) rows.push_back(li(key(Str(std::to_string(id))), std::to_string(id)));
  return ul(std::move(rows));
}

int count_ops(const std::string& batch, int opcode) {
  int n = 0;
  for (const auto& op : nlohmann::json::parse(batch)) n += op[0] == opcode;
  return n;
}

// Inserts of nodes that existed before the batch.
int count_moves(const std::string& batch) {
  std::set<int> created;
  int n = 0;
  for (const auto& op : nlohmann::json::parse(batch)) {
    if (op[0] == 0 || op[0] == 1) created.insert(op[1].get<int>());
    if (op[0] == 6 && !created.count(op[2].get<int>())) ++n;
  }
  return n;
}

TEST(Diff, KeyedEditsTouchOnlyWhatChanged) {
  TestHost host;
  Signal<std::vector<int>> ids;
  host.mount(component(Rows, ListProps{&ids}));
  struct Case {
    std::vector<int> next;
    int creates, moves, removes;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6}, 2, 0, 0},  // append: element and text
      {{2, 3, 4, 5, 6}, 0, 0, 1},     // drop the first
      {{3, 4, 5, 6, 2}, 0, 1, 0},     // move one to the end
      {{6, 5, 4, 3, 2}, 0, 3, 0},     // reverse of 3 4 5 6, with 2 left last
      {{6, 5, 4, 3, 2}, 0, 0, 0},     // same list again: nothing
  };
  for (const auto& c : cases) {
    std::size_t seen = host.batches().size();
    ids.set(c.next);
    host.run_until_idle();
    std::string batch = host.batches().size() > seen ? host.batches().back() : "[]";
    EXPECT_EQ(count_ops(batch, 0) + count_ops(batch, 1), c.creates) << batch;
    EXPECT_EQ(count_moves(batch), c.moves) << batch;
    EXPECT_EQ(count_ops(batch, 7), c.removes) << batch;
  }
}

// An element's only text is kept inline, not as a node of its own; the page
// still gets a text node for it. These follow one element through every
// change of shape the inline text has to survive (testing::text_shape).
TEST(Diff, InlineTextSurvivesEveryChangeOfShape) {
  constexpr int kSteps = testing::kTextShapes;
  // Every ordered pair of shapes, so each change is seen from each side.
  for (int from = 0; from < kSteps; ++from) {
    for (int to = 0; to < kSteps; ++to) {
      TestHost host;
      Signal<int> step;
      host.mount(component(testing::ShapeRoot, testing::ShapeProps{&step, 0}));
      FakeDom dom;
      step.set(from);
      host.run_until_idle();
      uint32_t element_id = host.find_all_by_tag("p").at(0).id();
      step.set(to);
      host.run_until_idle();
      step.set(from);
      host.run_until_idle();
      step.set(to);
      host.run_until_idle();
      ASSERT_EQ(apply_all(dom, host.batches()), "") << from << " -> " << to;

      TestHost fresh;
      fresh.mount(component(testing::ShapeRoot, testing::ShapeProps{nullptr, to}));
      FakeDom fresh_dom;
      ASSERT_EQ(apply_all(fresh_dom, fresh.batches()), "");
      EXPECT_EQ(dom.html(), fresh_dom.html()) << from << " -> " << to;
      EXPECT_EQ(dom.live_nodes(), fresh_dom.live_nodes()) << from << " -> " << to;
      EXPECT_EQ(host.html(), fresh.html()) << from << " -> " << to;
      // The element itself stays: only its content changes.
      EXPECT_EQ(host.find_all_by_tag("p").at(0).id(), element_id);
      EXPECT_EQ(host.find_all_by_tag("p").at(0).text(), fresh.find_all_by_tag("p").at(0).text());

      std::size_t seen = host.batches().size();
      host.unmount();
      ASSERT_EQ(apply_all(dom, host.batches(), seen), "");
      EXPECT_EQ(dom.html(), "");
    }
  }
}

TEST(Diff, InlineTextKeepsItsTextNodeAcrossRenders) {
  TestHost host;
  Signal<int> step;
  host.mount(component(testing::ShapeRoot, testing::ShapeProps{&step, 0}));
  struct Case {
    int to;
    int creates, removes, set_texts;
  };
  const Case cases[] = {
      {1, 2, 0, 0},  // "a" stays where it is; <strong> and its text are new
      {0, 0, 1, 0},  // <strong> goes (its text with it); "a" is still the same text node
      {3, 0, 0, 1},  // new text: written into the same node
      {3, 0, 0, 0},  // same text: nothing
  };
  for (const auto& c : cases) {
    std::size_t seen = host.batches().size();
    step.set(c.to);
    host.run_until_idle();
    std::string batch = host.batches().size() > seen ? host.batches().back() : "[]";
    EXPECT_EQ(count_ops(batch, 0) + count_ops(batch, 1), c.creates) << c.to << ": " << batch;
    EXPECT_EQ(count_ops(batch, 7), c.removes) << c.to << ": " << batch;
    EXPECT_EQ(count_ops(batch, 5), c.set_texts) << c.to << ": " << batch;
  }
}

struct Item {
  int id;
  std::string label;
  bool operator==(const Item&) const = default;
};
struct ItemsProps {
  Signal<std::vector<Item>>* out;
  bool operator==(const ItemsProps&) const = default;
};
Element Items(const ItemsProps& p) {
  auto items = use_signal<std::vector<Item>>(std::vector<Item>{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}});
  *p.out = items;
  std::vector<Element> rows;
  for (const auto& it : items()) {
    rows.push_back(
        li(key(Str(std::to_string(it.id))), test_id("item-" + std::to_string(it.id)), on_click([] {}), it.label));
  }
  return ul(std::move(rows));
}

TEST(Diff, KeyedMovesCarryInlineTextsAlong) {
  TestHost host;
  Signal<std::vector<Item>> items;
  host.mount(component(Items, ItemsProps{&items}));
  FakeDom dom;
  ASSERT_EQ(apply_all(dom, host.batches()), "");
  uint32_t id_of_3 = host.find_by_test_id("item-3").id();

  std::size_t seen = host.batches().size();
  items.set({{3, "THREE"}, {1, "one"}, {4, "four"}, {2, "two"}});
  host.run_until_idle();
  ASSERT_EQ(apply_all(dom, host.batches(), seen), "");
  const std::string& batch = host.batches().back();
  EXPECT_EQ(count_ops(batch, 0) + count_ops(batch, 1), 0) << batch;  // moved, not rebuilt
  EXPECT_EQ(count_ops(batch, 5), 1) << batch;                        // the one text that changed
  EXPECT_EQ(
      dom.html(),
      "<ul><li data-testid=\"item-3\" on:click=\"16\">THREE</li><li data-testid=\"item-1\" on:click=\"16\">one</li>"
      "<li data-testid=\"item-4\" on:click=\"16\">four</li><li data-testid=\"item-2\" on:click=\"16\">two</li></ul>");
  EXPECT_EQ(host.find_by_test_id("item-3").id(), id_of_3);
  EXPECT_EQ(host.find_by_text("THREE").id(), id_of_3);
  EXPECT_EQ(host.runtime().find_node(id_of_3)->children.text(), "THREE");

  // Dropping rows gives their texts' DOM ids back with them.
  seen = host.batches().size();
  items.set({{4, "four"}});
  host.run_until_idle();
  ASSERT_EQ(apply_all(dom, host.batches(), seen), "");
  EXPECT_EQ(dom.html(), "<ul><li data-testid=\"item-4\" on:click=\"16\">four</li></ul>");
  EXPECT_FALSE(host.find_by_test_id("item-3").exists());
}

// A select's options are text-only elements; its value is set after them.
struct PickProps {
  Signal<std::string>* out;
  bool operator==(const PickProps&) const = default;
};
Element Pick(const PickProps& p) {
  auto picked = use_signal<std::string>(std::string("b"));
  *p.out = picked;
  return div(select(test_id("pick"), value(picked()), on_change([picked](Event& e) { picked.set(e.value); }),
                    option(value("a"), "Alpha"), option(value("b"), picked() == "b" ? "Beta (picked)" : "Beta")),
             input(test_id("echo"), value(picked())));
}

TEST(Diff, ControlledValuesBesideInlineTexts) {
  TestHost host;
  Signal<std::string> picked;
  host.mount(component(Pick, PickProps{&picked}));
  auto ops = nlohmann::json::parse(host.batches().at(0));
  int last_option_insert = -1;
  int select_value = -1;
  for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
    if (ops[i][0] == 4 && ops[i][2] == "value" && ops[i][3] == "b" && select_value < 0) select_value = i;
    if (ops[i][0] == 1 && (ops[i][2] == "Alpha" || ops[i][2] == "Beta (picked)")) last_option_insert = i + 1;
  }
  ASSERT_GE(select_value, 0);
  EXPECT_GT(select_value, last_option_insert) << host.batches().at(0);

  FakeDom dom;
  ASSERT_EQ(apply_all(dom, host.batches()), "");
  std::size_t seen = host.batches().size();
  host.find_by_test_id("pick").change("a");
  ASSERT_EQ(apply_all(dom, host.batches(), seen), "");
  EXPECT_EQ(host.find_by_text("Beta").tag(), "option");
  EXPECT_EQ(host.find_by_test_id("echo").prop("value"), "a");
  EXPECT_NE(dom.html().find("<option prop:value=\"b\">Beta</option>"), std::string::npos) << dom.html();
  EXPECT_NE(dom.html().find("<input data-testid=\"echo\" prop:value=\"a\">"), std::string::npos) << dom.html();
}

TEST(Element, OnlyTextIsKeptInlineAndClonesWithIt) {
  Element one = span(cls("x"), "label");
  ASSERT_TRUE(one.node()->children.has_text());
  EXPECT_EQ(one.node()->children.size(), 0u);
  EXPECT_EQ(one.node()->children.text(), "label");

  // A second child turns the text into a node of its own, in its place.
  Element two = span("a", em("b"), "c");
  ASSERT_FALSE(two.node()->children.has_text());
  ASSERT_EQ(two.node()->children.size(), 3u);
  EXPECT_EQ(two.node()->children[0]->kind, NodeKind::kText);
  EXPECT_EQ(two.node()->children[0]->tag, "a");
  EXPECT_EQ(two.node()->children[0]->parent, two.node());
  EXPECT_EQ(two.node()->children[1]->children.text(), "b");
  EXPECT_EQ(two.node()->children[2]->tag, "c");
  EXPECT_EQ(to_html(*two.node()), "<span>a<em>b</em>c</span>");

  std::string owned = "owned & <escaped>";
  Element copy = div(span(owned)).clone();
  owned.clear();
  EXPECT_EQ(copy.node()->children[0]->children.text(), "owned & <escaped>");
  EXPECT_EQ(to_html(*copy.node()), "<div><span>owned &amp; &lt;escaped&gt;</span></div>");

  // Content set wholesale replaces the text; a keyed text stays a node.
  EXPECT_FALSE(div("x", opaque_text("code")).node()->children.has_text());
  EXPECT_EQ(div(keyed("k", text("x"))).node()->children.size(), 1u);
}

}  // namespace
}  // namespace kestrune::ui
