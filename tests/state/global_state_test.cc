/*
 * Checks that StateProvider builds the global state once and that screens on both sides of a
 * navigation receive the same signal, database handle and client. The two screens are plain
 * functions, so they report what use_global_state gave them through a file-level pointer to a
 * recorder. Each test must set that pointer before mounting and clear it before its recorder goes
 * out of scope.
 */
#include "state/global_state.h"

#include "state/route.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

namespace kestrune::llm {
// std::make_shared needs a complete type, so the client is defined here. A different definition
// linked into the same program would break the one-definition rule.
class Client {
 public:
  int serial = 0;
};
}  // namespace kestrune::llm

namespace kestrune::state {
namespace {

struct Seen {
  std::vector<GlobalState> states;
  std::vector<ui::Signal<GlobalState>> signals;
};
Seen* g_seen = nullptr;

// Each render appends an entry, so two entries after one navigation mean that each screen rendered
// once.
ui::Element ScreenA() {
  auto s = use_global_state();
  g_seen->states.push_back(s.peek());
  g_seen->signals.push_back(s);
  return ui::div(ui::test_id("a"), ui::link_to("/settings", ui::test_id("go"), "go"));
}
ui::Element ScreenB() {
  auto s = use_global_state();
  g_seen->states.push_back(s.peek());
  g_seen->signals.push_back(s);
  return ui::div(ui::test_id("b"));
}
ui::Element Frame() { return ui::component(ui::Outlet); }
// Slots 0 and 7 are the routes / and /settings. The others stay unset, so the test visits only
// these two.
ui::Element render(const state::Route& r, int level) {
  state::RouteComponents c;
  c.layout = Frame;
  c.screens[0] = ScreenA;
  c.screens[7] = ScreenB;
  return state::render_route_outlet(r, level, c);
}

TEST(GlobalState, EveryScreenSharesOneSignalOneDatabaseAndOneClient) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  db::Database database = db::Database::adopt(std::move(*conn));
  Seen seen;
  g_seen = &seen;
  int clients_made = 0;
  ui::TestHost host;
  // The provider takes a factory rather than a client, which lets the test count how often one is
  // made.
  host.mount(ui::component(StateProvider, StateProviderProps{ui::Router<state::Route>({render}), database, [&] {
                                                               ++clients_made;
                                                               return std::make_shared<llm::Client>();
                                                             }}));
  ASSERT_TRUE(host.find_by_test_id("a"));
  host.find_by_test_id("go").click();
  ASSERT_TRUE(host.find_by_test_id("b"));
  ASSERT_EQ(seen.states.size(), 2u);
  EXPECT_EQ(clients_made, 1);
  EXPECT_TRUE(seen.signals[0] == seen.signals[1]);
  EXPECT_TRUE(seen.states[0].database == database);
  EXPECT_TRUE(seen.states[1].database == database);
  EXPECT_EQ(seen.states[0].llm_client, seen.states[1].llm_client);
  // Two null pointers would also compare equal, so this check gives the previous one its meaning.
  EXPECT_NE(seen.states[0].llm_client, nullptr);
  g_seen = nullptr;
}

TEST(GlobalState, ReadingItWithoutAProviderIsFatal) {
  Seen seen;
  g_seen = &seen;
  // The block runs in a child process, so the abort does not end the test run. ScreenB is mounted
  // with no provider above it.
  EXPECT_DEATH(
      {
        ui::TestHost host;
        host.mount(ui::component(ScreenB));
      },
      "Could not find context kestrune::ui::Signal<kestrune::state::GlobalState>");
  g_seen = nullptr;
}

}  // namespace
}  // namespace kestrune::state
