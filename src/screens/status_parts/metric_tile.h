// The body shared by the settings screen's SummaryTile and the
// computer-control screen's ComputerMetricCard: a caption with an icon, a
// large value and a hint. The card adds a thin border and capitalises the
// first letter of each word of the value.
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens {

struct MetricTileProps {
  std::string label;
  std::string value;
  std::string hint;
  std::string icon;  // a Material icon name
  bool operator==(const MetricTileProps&) const = default;
};

enum class MetricTileLook { kSummary, kBorderedCapitalised };

ui::Element metric_tile(const MetricTileProps& props, MetricTileLook look);

}  // namespace kestrune::screens
