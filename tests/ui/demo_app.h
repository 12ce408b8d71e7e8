// A tiny app for the runtime's end-to-end checks: a controlled input, an add
// button, a keyed list with per-row state and delete buttons, and a counter.
#pragma once

#include "ui/element.h"

namespace kestrune::ui::testing {

Element DemoApp();

}  // namespace kestrune::ui::testing
