/*
 * Covers the route table from both directions, URL to Route and back, and then the same routes
 * driven through a mounted router. The parser tests pin the exact error text, since a failed parse
 * reports each table row it tried and why that row did not fit. The router tests use small fake
 * screens and follow links by clicking them, so they check the path from link to parser to outlet.
 */
#include "state/route.h"

#include "ui/test_host.h"

#include <gtest/gtest.h>

namespace kestrune::state {
namespace {

TEST(ParseRoute, ParsesEveryPathOfTheTable) {
  struct Case {
    const char* url;
    Route want;
  };
  // Queries and fragments are dropped, one trailing slash is tolerated, and percent escapes are
  // decoded: %61 is the letter a, so /%61gents becomes /agents. Blog ids are signed and may carry
  // a plus, so /blog/+7/ gives 7.
  const Case cases[] = {
      {"/", Route{}},
      {"/#x", Route{}},
      {"/?q=1", Route{}},
      {"/?q=1#x", Route{}},
      {"/agents", Route{RouteKind::kAgentsWorkshop}},
      {"/agents/", Route{RouteKind::kAgentsWorkshop}},
      {"/%61gents", Route{RouteKind::kAgentsWorkshop}},
      {"/workflows", Route{RouteKind::kWorkflowAutomation}},
      {"/tools", Route{RouteKind::kToolsWorkshop}},
      {"/computer?x#y", Route{RouteKind::kComputerControl}},
      {"/supervisors", Route{RouteKind::kSupervisorsWorkshop}},
      {"/planners", Route{RouteKind::kPlannersWorkshop}},
      {"/settings", Route{RouteKind::kSettings}},
      {"/blog/12", Route::blog(12)},
      {"/blog/-3", Route::blog(-3)},
      {"/blog/+7/", Route::blog(7)},
  };
  for (const auto& c : cases) {
    auto r = parse_route(c.url);
    ASSERT_TRUE(r) << c.url << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.url;
  }
}

TEST(ParseRoute, FailuresListEveryAttemptInTableOrder) {
  auto r = parse_route("/x");
  ASSERT_FALSE(r);
  const std::string text = r.error().message();
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the text begins with this prefix.
  EXPECT_EQ(text.rfind("Route did not match:\nAttempted Matches:\n1) Route 'Conversations' ('/') did not match:\n"
                       "Found additional trailing segments: x\n2) Route 'AgentsWorkshop' ('/agents') did not match:\n"
                       "Static segment 'agents' did not match instead found 'x'\n",
                       0),
            0u)
      << text;
  // Numbering starts at 1 and follows the table, which puts Blog ninth.
  EXPECT_NE(
      text.find(
          "9) Route 'Blog' ('/blog/:id') did not match:\nStatic segment 'blog' did not match instead found 'x'\n"),
      std::string::npos);

  struct Case {
    const char* url;
    const char* entry;  // text that must appear
  };
  // Only one trailing slash is dropped, so /agents// keeps an empty extra segment and its message
  // ends in nothing. Matching is case-sensitive, and 99999999999 exceeds the 32-bit limit of
  // 2147483647, which is reported differently from text that is not a number.
  const Case cases[] = {
      {"/agents//", "('/agents') did not match:\nFound additional trailing segments: \n"},
      {"/Agents", "1) Route 'Conversations' ('/') did not match:\nFound additional trailing segments: Agents\n"},
      {"/blog/abc", "Dynamic segment '(id:i32)' did not match: invalid digit found in string\n"},
      {"/blog/99999999999", "Dynamic segment '(id:i32)' did not match: number too large to fit in target type\n"},
      {"/blog", "Dynamic segment '(id:i32)' was missing\n"},
      {"/blog/1/2", "('/blog/:id') did not match:\nFound additional trailing segments: 2\n"},
  };
  for (const auto& c : cases) {
    auto f = parse_route(c.url);
    ASSERT_FALSE(f) << c.url;
    EXPECT_NE(f.error().message().find(c.entry), std::string::npos) << c.url << "\n" << f.error().message();
  }
  // Without a leading slash the parser gives up before trying a row, so the heading has no entries
  // below it.
  auto no_slash = parse_route("agents");
  ASSERT_FALSE(no_slash);
  EXPECT_EQ(no_slash.error().message(), "Route did not match:\nAttempted Matches:\n");
}

TEST(ParseRoute, EveryRouteRoundTripsThroughItsPath) {
  std::vector<Route> all;
  for (const auto& row : kRouteTable) {
    // Blog needs an id to form a path, so it is left out here and added below with chosen values.
    if (row.kind != RouteKind::kBlog) all.push_back(Route{row.kind});
  }
  // The smallest value is written as a subtraction because 2147483648 does not fit an int, and its
  // wider type would not agree with the rest of the list.
  for (int32_t id : {0, 1, -3, 2147483647, -2147483647 - 1}) all.push_back(Route::blog(id));
  for (const auto& r : all) {
    auto back = parse_route(r.path());
    ASSERT_TRUE(back) << r.path();
    EXPECT_EQ(*back, r) << r.path();
  }
  EXPECT_EQ(Route::blog(-3).path(), "/blog/-3");
  // This index selects the slot in RouteComponents::screens, which is why the settings screen is
  // stored at 7 below.
  EXPECT_EQ(Route{RouteKind::kSettings}.index(), 7);
}

// ---- outlets through the router ----------------------------------------------------

ui::Element FakeLayout() { return ui::div(ui::test_id("layout"), ui::component(ui::Outlet)); }
ui::Element FakeSettings() { return ui::div(ui::test_id("screen"), "settings"); }
ui::Element FakeConversations() {
  return ui::div(ui::test_id("screen"), "chat", ui::link_to("/settings", ui::test_id("go"), "Settings"),
                 ui::link_to("/blog/5", ui::test_id("blog"), "Blog"));
}

// The router calls this for each outlet level: first the frame, then the screen inside it. Only
// slots 0 and 7 are filled.
ui::Element render_app(const Route& r, int level) {
  RouteComponents c;
  c.layout = FakeLayout;
  c.screens[0] = FakeConversations;
  c.screens[7] = FakeSettings;
  return render_route_outlet(r, level, c);
}

TEST(Router, OutletsRenderTheFrameThenTheScreenAndLinksNavigate) {
  ui::TestHost host;
  host.mount(ui::Router<Route>({render_app}));
  EXPECT_TRUE(host.find_by_test_id("layout"));
  // The text of the children is joined in document order with no separators: chat, Settings, Blog.
  EXPECT_EQ(host.find_by_test_id("screen").text(), "chatSettingsBlog");
  EXPECT_EQ(host.find_by_test_id("go").attr("href"), "/settings");
  host.find_by_test_id("go").click();
  EXPECT_EQ(host.find_by_test_id("screen").text(), "settings");

  host.unmount();
  // The second router value is the starting path, so this mount opens on the blog without any
  // click.
  host.mount(ui::Router<Route>({render_app, "/blog/5"}));
  EXPECT_FALSE(host.find_by_test_id("layout"));  // Blog has no frame
  EXPECT_EQ(host.find_by_text("This is blog #5!").tag(), "h1");
  // Each click renders a new id, from 5 to 6 and then back twice to 4. The buttons must be looked
  // up again each time because the page has been rendered anew.
  host.find_by_text("Next").click();
  EXPECT_TRUE(host.find_by_text("This is blog #6!"));
  host.find_by_text("Previous").click();
  host.find_by_text("Previous").click();
  EXPECT_TRUE(host.find_by_text("This is blog #4!"));
}

TEST(Router, ProgrammingErrorsAreFatal) {
  EXPECT_DEATH(
      {
        ui::TestHost host;
        host.mount(ui::component(ui::Outlet));
      },
      "Outlet must be inside of a router");
  // The starting path is parsed while mounting. The pattern covers only the start of the parser's
  // message, which is enough because a death test searches the error output for a match.
  EXPECT_DEATH(
      {
        ui::TestHost host;
        host.mount(ui::Router<Route>({render_app, "/nowhere"}));
      },
      "Failed to parse route Route did not match:");
}

}  // namespace
}  // namespace kestrune::state
