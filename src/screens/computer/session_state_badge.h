// The pill that names the stored session state; unknown states read "Idle".
#pragma once

#include "ui/element.h"

#include <string>
#include <string_view>

namespace kestrune::screens::computer {

struct SessionStateBadgeProps {
  std::string state;
  bool operator==(const SessionStateBadgeProps&) const = default;
};

struct BadgeLook {
  std::string_view label;
  std::string_view tone;
};
BadgeLook session_badge_look(std::string_view state);

ui::Element SessionStateBadge(const SessionStateBadgeProps& props);

}  // namespace kestrune::screens::computer
