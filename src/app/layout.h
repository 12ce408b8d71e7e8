// The window frame of every screen route: the custom title bar of the
// undecorated window (move, minimise, maximise, close), the navigation rail
// and the content pane holding the router's inner outlet. Both components
// read the current route for the bar's label and the rail's active item.
#pragma once

#include "platform/window_controls.h"
#include "state/route.h"
#include "ui/element.h"

#include <array>
#include <memory>
#include <string_view>

namespace kestrune::app {

// The title-bar label of each screen route, by route index.
inline constexpr std::array<std::string_view, 8> kTitleLabels = {
    "Kestrune",         "Agents Workshop",      "Workflow Automation", "Tools Workshop",
    "Computer Control", "Supervisors Workshop", "Planners Workshop",   "Settings",
};

struct RailItem {
  std::string_view label;  // the tooltip
  std::string_view icon;   // Material icon name
  state::RouteKind route;
};
inline constexpr RailItem kRailItems[] = {
    {"Chat", "chat", state::RouteKind::kConversations},
    {"Agents", "smart_toy", state::RouteKind::kAgentsWorkshop},
    {"Workflows", "terminal", state::RouteKind::kWorkflowAutomation},
    {"Tools", "build", state::RouteKind::kToolsWorkshop},
    {"Computer Control", "computer", state::RouteKind::kComputerControl},
    {"Supervisors", "supervised_user_circle", state::RouteKind::kSupervisorsWorkshop},
    {"Planners", "architecture", state::RouteKind::kPlannersWorkshop},
    {"Settings", "settings", state::RouteKind::kSettings},
};

inline constexpr std::string_view kLogoAsset = "/assets/kestrune.png";
inline constexpr std::string_view kAvatarAsset = "/assets/avatar.svg";

// The window that hosts the web view, provided by the app's host. Without a
// provider the title bar's window buttons do nothing.
struct MainWindow {
  std::shared_ptr<platform::WindowControls> controls;
};
platform::WindowControls& use_main_window();

// Title-bar handlers.
void drag_main_window(platform::WindowControls& window, ui::Event& event);
void close_main_window(platform::WindowControls& window, ui::Event& event);
void minimize_main_window(platform::WindowControls& window, ui::Event& event);
void toggle_maximize_main_window(platform::WindowControls& window, ui::Event& event);
void stop_event_propagation(ui::Event& event);

// Both need the router above them.
ui::Element Layout();
ui::Element Sidebar();

}  // namespace kestrune::app
