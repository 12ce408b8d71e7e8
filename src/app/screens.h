// The screens the router shows, one per route of the table.
#pragma once

#include "state/route.h"
#include "ui/element.h"

namespace kestrune::app {

// The frame and the screen of every route index.
const state::RouteComponents& shell_route_components();
// The router's outlet renderer over those components.
ui::Element render_shell_route(const state::Route& route, int level);

}  // namespace kestrune::app
