// The message list renders the latest messages of a conversation; older
// ones join, a window at a time, as the user scrolls up (or asks for them),
// while the view stays on the message that was being read. The cost of
// opening a conversation so does not grow with its history.
#pragma once

#include "backend/conversations.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {

inline constexpr std::size_t kMessageWindow = 60;
// A scroll this close to the top brings the next window.
inline constexpr double kOlderMessagesSlackPx = 600;

// The index of the first message shown when `shown` of `total` are.
std::size_t first_shown_message(std::size_t total, std::size_t shown);

// Keyed bubbles of the shown messages, after a "Show N older messages"
// button when some are hidden; `on_older` brings the next window.
std::vector<ui::Element> windowed_bubbles(const std::vector<backend::MessageRecord>& messages, std::size_t shown,
                                          const ui::Callback<void(std::string)>& on_copy,
                                          const std::function<void()>& on_older);

// Run just before older messages are added: once they are, the scroll
// container `container_id` is moved down by their height, so the message
// in view stays in view.
std::string keep_view_when_older_join_script(std::string_view container_id);

}  // namespace kestrune::screens::conversations
