/*
 * Renders a to-do list whose shared state is three signals in the root component: the draft text,
 * the items and the next id. Input events write the draft, adding turns it into an item, and each
 * item is drawn by a row component. A row keeps its own done flag and asks the root to delete it
 * by passing its id to a callback from its props.
 */
#include "ui/demo_app.h"

#include "ui/hooks.h"

#include <string>
#include <vector>

namespace kestrune::ui::testing {
namespace {

struct Todo {
  int64_t id;  // row ids stay on the host: handlers capture them
  std::string title;
  bool operator==(const Todo&) const = default;
};

struct RowProps {
  Todo todo;
  Callback<void(int64_t)> on_delete;
  bool operator==(const RowProps&) const = default;
};

Element TodoRow(const RowProps& p) {
  auto done = use_signal<bool>(false);
  const int64_t id = p.todo.id;
  auto on_delete = p.on_delete;
  return li(test_id("row-" + p.todo.title), cls(done() ? "done" : "open"),
            input(type("checkbox"), test_id("done-" + p.todo.title), checked(done()),
                  on_change([done](Event& e) { done.set(e.checked); })),
            span(cls("title"), p.todo.title),
            button(test_id("del-" + p.todo.title), on_click([on_delete, id] { on_delete(id); }), "Delete"));
}

}  // namespace

Element DemoApp() {
  auto draft = use_signal<std::string>(std::string());
  auto todos = use_signal<std::vector<Todo>>(std::vector<Todo>{});
  // A double rounds this value to 9007199254740992, so an id that went through a JavaScript number
  // would come back changed and match no item.
  auto next_id = use_signal<int64_t>(int64_t{9007199254740993});  // beyond 2^53
  auto remove = use_callback<void(int64_t)>([todos](int64_t id) {
    todos.with_mut([id](std::vector<Todo>& list) { std::erase_if(list, [id](const Todo& t) { return t.id == id; }); });
  });
  auto add = [draft, todos, next_id] {
    if (draft.peek().empty()) return;
    // Must run before the two sets below, which replace the id and the draft it reads.
    todos.with_mut([&](std::vector<Todo>& list) { list.push_back(Todo{next_id.peek(), draft.peek()}); });
    next_id.set(next_id.peek() + 1);
    draft.set("");
  };
  std::vector<Element> rows;
  // Keyed by id because two items may share a title.
  for (const auto& t : todos()) rows.push_back(keyed(std::to_string(t.id), component(TodoRow, RowProps{t, remove})));
  return div(cls("demo"),
             input(test_id("draft"), id_attr("draft"), placeholder("What needs doing?"), value(draft()),
                   on_input([draft](Event& e) { draft.set(e.value); })),
             button(test_id("add"), id_attr("add"), disabled(draft().empty()), on_click(add), "Add"),
             ul(test_id("list"), std::move(rows)), p(test_id("count"), std::to_string(todos().size()) + " open"));
}

}  // namespace kestrune::ui::testing
