// One row of a readiness checklist: a round marker ("check" when ok,
// "priority_high" otherwise) beside a title and a detail line. The settings
// screen calls it ChecklistItem, the computer-control screen
// OperatorChecklistItem: one component body under two names.
#pragma once

#include "ui/element.h"

#include <string>
#include <string_view>

namespace kestrune::screens {

struct ChecklistItemProps {
  std::string title;
  bool ok = false;
  std::string detail;
  bool operator==(const ChecklistItemProps&) const = default;
};

ChecklistItemProps build_checklist_props(std::string_view title, bool ok, std::string_view detail);

ui::Element ChecklistItem(const ChecklistItemProps& props);
inline constexpr auto& OperatorChecklistItem = ChecklistItem;

}  // namespace kestrune::screens
