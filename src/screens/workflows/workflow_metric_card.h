// A labelled figure of the workflow editor, coloured by a tone word.
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens::workflows {

struct WorkflowMetricCardProps {
  std::string label;
  std::string value;
  std::string tone;  // "red", "green", "blue"; anything else is slate
  bool operator==(const WorkflowMetricCardProps&) const = default;
};
ui::Element WorkflowMetricCard(const WorkflowMetricCardProps& props);

}  // namespace kestrune::screens::workflows
