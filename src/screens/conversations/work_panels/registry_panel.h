// Whether the staged agent/tool/supervisor registry is live in the runtime:
// the stored status as a badge (emerald only for exactly "live", red for
// "error"), the last refresh time and the refresh's error, if any.
#pragma once

#include "backend/settings.h"
#include "ui/element.h"

#include <optional>
#include <string_view>

namespace kestrune::screens::conversations {

struct RuntimeRegistryPanelProps {
  std::optional<backend::RuntimeRegistryStatus> status;  // absent until loaded
  bool operator==(const RuntimeRegistryPanelProps&) const = default;
};
ui::Element RuntimeRegistryPanel(const RuntimeRegistryPanelProps& props);

std::string_view registry_badge_classes(std::string_view status);

}  // namespace kestrune::screens::conversations
