// The chat workspace at "/": it owns the workspace state, starts the loaders,
// keeps the selections valid, polls the run loaders (2 s while a reply is
// pending, 10 s otherwise, counted from the last reload that its own runs
// caused), and lays out the sidebar, the header, the message
// list and the chat input.
#pragma once

#include "ui/element.h"

#include <chrono>

namespace kestrune::screens::conversations {

inline constexpr std::chrono::seconds kRefreshWhileGenerating{2};
inline constexpr std::chrono::seconds kRefreshIdle{10};

ui::Element Conversations();

}  // namespace kestrune::screens::conversations
