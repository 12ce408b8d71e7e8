/*
 * Picks the borderless kSummary look and leaves all markup to metric_tile.
 */
#include "screens/settings/summary_tile.h"

namespace kestrune::screens::settings {

ui::Element SummaryTile(const SummaryTileProps& props) { return metric_tile(props, MetricTileLook::kSummary); }

}  // namespace kestrune::screens::settings
