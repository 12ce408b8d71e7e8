/*
 * Draws a metric as the shared status tile in its bordered, capitalised look.
 */
#include "screens/computer/computer_metric_card.h"

namespace kestrune::screens::computer {

ui::Element ComputerMetricCard(const ComputerMetricCardProps& props) {
  return metric_tile(props, MetricTileLook::kBorderedCapitalised);
}

}  // namespace kestrune::screens::computer
