/*
 * Binds each route index to the function that draws its screen, with Layout as the common frame,
 * and renders outlets from that binding.
 */
#include "app/screens.h"

#include "app/layout.h"
#include "screens/agents/agents.h"
#include "screens/computer/computer_page.h"
#include "screens/conversations/conversations_screen.h"
#include "screens/planners/planners.h"
#include "screens/settings/settings_page.h"
#include "screens/supervisors/supervisors.h"
#include "screens/tools/tools.h"
#include "screens/workflows/workflow_automation.h"

namespace kestrune::app {
// The list is positional: entry 0 is the chat screen and entry 7 the settings, in the same order
// as kTitleLabels. Moving an entry shows the wrong screen under a route. The table is built on the
// first call.
const state::RouteComponents& shell_route_components() {
  static const state::RouteComponents components{
      &Layout,
      {
          &screens::conversations::Conversations,
          &screens::agents::AgentsWorkshop,
          &screens::workflows::WorkflowAutomation,
          &screens::tools::ToolsWorkshop,
          &screens::computer::ComputerControl,
          &screens::supervisors::SupervisorsWorkshop,
          &screens::planners::PlannersWorkshop,
          &screens::settings::Settings,
      },
  };
  return components;
}

ui::Element render_shell_route(const state::Route& route, int level) {
  return state::render_route_outlet(route, level, shell_route_components());
}

}  // namespace kestrune::app
