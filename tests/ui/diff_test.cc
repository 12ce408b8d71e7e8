// The diff and the patch encoding: applied to a model of the page, an edit of
// any tree gives the same DOM as a fresh render of the edited tree.
#include "ui/fake_dom.h"
#include "ui/hooks.h"
#include "ui/random_tree.h"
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

}  // namespace
}  // namespace kestrune::ui
