// The settings screen ("/settings"): runtime readiness from one health probe,
// the two models, and the execution limits, each change stored at once.
#pragma once

#include "ui/element.h"

namespace kestrune::screens::settings {

ui::Element Settings();

}  // namespace kestrune::screens::settings
