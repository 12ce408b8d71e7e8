// Error boundaries: a component that catches the faults of the components
// below it. A render, handler, effect, resource restart or task that throws
// is reported to the nearest boundary above the component owning that code;
// the boundary then shows a panel with the error chain (escaped, like every
// text), "Dismiss" (hide it) and "Retry" (mount the children afresh), above
// its children, which stay mounted (a component whose render failed shows
// nothing until it renders again). It adds no element until a fault.
#pragma once

#include "ui/element.h"

namespace kestrune::ui {

Element error_boundary(Element children);

}  // namespace kestrune::ui
