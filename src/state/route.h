// The route table of the user interface: each screen bound to one URL path.
// The order of the table is the variant index (the frame's title and the
// rail's active marking use it). parse_route tries the routes in table order;
// its failure text lists every attempt.
#pragma once

#include "core/error.h"
#include "ui/element.h"
#include "ui/router.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::state {

enum class RouteKind : uint8_t {
  kConversations,
  kAgentsWorkshop,
  kWorkflowAutomation,
  kToolsWorkshop,
  kComputerControl,
  kSupervisorsWorkshop,
  kPlannersWorkshop,
  kSettings,
  kBlog,
};

struct Route {
  RouteKind kind = RouteKind::kConversations;
  int32_t id = 0;  // Blog only

  static Route blog(int32_t id) { return Route{RouteKind::kBlog, id}; }
  int index() const { return static_cast<int>(kind); }
  std::string_view variant_name() const;
  // The table's path ("/blog/:id" for Blog).
  std::string_view pattern() const;
  // The URL of this route ("/blog/-3").
  std::string path() const;
  friend bool operator==(const Route&, const Route&) = default;
};

struct RouteRow {
  RouteKind kind;
  std::string_view variant;
  std::string_view path;
};
inline constexpr RouteRow kRouteTable[] = {
    {RouteKind::kConversations, "Conversations", "/"},
    {RouteKind::kAgentsWorkshop, "AgentsWorkshop", "/agents"},
    {RouteKind::kWorkflowAutomation, "WorkflowAutomation", "/workflows"},
    {RouteKind::kToolsWorkshop, "ToolsWorkshop", "/tools"},
    {RouteKind::kComputerControl, "ComputerControl", "/computer"},
    {RouteKind::kSupervisorsWorkshop, "SupervisorsWorkshop", "/supervisors"},
    {RouteKind::kPlannersWorkshop, "PlannersWorkshop", "/planners"},
    {RouteKind::kSettings, "Settings", "/settings"},
    {RouteKind::kBlog, "Blog", "/blog/:id"},
};

// URL to route. The error's message is the failure's display text:
// "Route did not match:\nAttempted Matches:\n1) ...\n".
Result<Route> parse_route(std::string_view url);

// The components the outlets render: the frame at level 0 and one screen per
// route 0..7 at level 1 (Blog renders itself at level 0, without the frame).
struct RouteComponents {
  ui::Element (*layout)() = nullptr;
  std::array<ui::Element (*)(), 8> screens{};
};
ui::Element render_route_outlet(const Route& route, int level, const RouteComponents& components);

struct BlogProps {
  int32_t id = 0;
  bool operator==(const BlogProps&) const = default;
};
// The sample page of the table: shows its id and links to its neighbours.
ui::Element Blog(const BlogProps& props);

}  // namespace kestrune::state

template <>
struct kestrune::ui::RouteTraits<kestrune::state::Route> {
  static Result<state::Route> parse(std::string_view url) { return state::parse_route(url); }
  static std::string to_path(const state::Route& r) { return r.path(); }
};
