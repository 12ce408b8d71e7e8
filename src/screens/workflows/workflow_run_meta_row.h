// A label over a value in the run history's selected-run panel.
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens::workflows {

struct WorkflowRunMetaRowProps {
  std::string label;
  std::string value;
  bool operator==(const WorkflowRunMetaRowProps&) const = default;
};
ui::Element WorkflowRunMetaRow(const WorkflowRunMetaRowProps& props);

}  // namespace kestrune::screens::workflows
