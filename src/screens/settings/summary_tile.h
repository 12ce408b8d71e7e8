// A tile of the runtime command center: caption, icon, value and hint.
#pragma once

#include "screens/status_parts/metric_tile.h"

namespace kestrune::screens::settings {

using SummaryTileProps = MetricTileProps;
ui::Element SummaryTile(const SummaryTileProps& props);

}  // namespace kestrune::screens::settings
