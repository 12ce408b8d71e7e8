// The computer-control screen ("/computer"): the guardrails of desktop
// actions, the supervised session's controls, and the action an engine run
// holds for approval. It rereads the settings every second while open, so a
// staged action shows without "Refresh".
#pragma once

#include "ui/element.h"

namespace kestrune::screens::computer {

ui::Element ComputerControl();

}  // namespace kestrune::screens::computer
