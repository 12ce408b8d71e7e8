// One card of the runtime health panel: icon, title and a status pill, a
// detail line and, when there is one, the value in a monospace block.
#pragma once

#include "ui/element.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::settings {

struct HealthCardProps {
  std::string icon;
  std::string title;
  std::string status;
  bool ok = false;
  std::string detail;
  std::optional<std::string> value;
  bool operator==(const HealthCardProps&) const = default;
};

// Emerald when ok; amber when the status is exactly "missing"; red otherwise.
std::string_view health_card_tone(bool ok, std::string_view status);

ui::Element HealthCard(const HealthCardProps& props);

}  // namespace kestrune::screens::settings
