// A label over a preformatted text (a run's summary or failure).
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens::workflows {

struct WorkflowRunSummaryBlockProps {
  std::string label;
  std::string text;
  bool operator==(const WorkflowRunSummaryBlockProps&) const = default;
};
ui::Element WorkflowRunSummaryBlock(const WorkflowRunSummaryBlockProps& props);

}  // namespace kestrune::screens::workflows
