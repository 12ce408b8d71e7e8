// A metric of the supervision console: the summary tile's body with a thin
// border and each word of the value capitalised.
#pragma once

#include "screens/status_parts/metric_tile.h"

namespace kestrune::screens::computer {

using ComputerMetricCardProps = MetricTileProps;
ui::Element ComputerMetricCard(const ComputerMetricCardProps& props);

}  // namespace kestrune::screens::computer
