// The frame the agents and tools workshops share: title and subtitle with an
// action on the right, a one-third column beside a two-thirds column on wide
// windows, and the fixed footer.
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens {

struct WorkshopFrame {
  std::string test_id;
  std::string title;
  std::string subtitle;
  ui::Element action;
  ui::Element left;
  ui::Element right;
  bool status_pill = false;  // the footer's " Status: Optimal " pill
};
ui::Element workshop_frame(WorkshopFrame frame);

}  // namespace kestrune::screens
