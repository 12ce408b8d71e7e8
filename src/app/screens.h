// The screens the router shows, one per route of the table. A route whose
// screen has not been built yet shows a placeholder with its name.
#pragma once

#include "state/route.h"
#include "ui/element.h"

namespace kestrune::app {

// The frame and the screen of every route index.
const state::RouteComponents& shell_route_components();
// The router's outlet renderer over those components.
ui::Element render_shell_route(const state::Route& route, int level);

struct ScreenPlaceholderProps {
  int index = 0;
  bool operator==(const ScreenPlaceholderProps&) const = default;
};
ui::Element ScreenPlaceholder(const ScreenPlaceholderProps& props);

}  // namespace kestrune::app
